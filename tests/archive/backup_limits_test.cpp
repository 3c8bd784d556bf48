// The edges of the backup format: hostile header costs inside and outside
// the bounds, chunk sizes at exactly 1 MiB, record lengths at their limits,
// record streams that are not what a writer makes, and the writer's
// temporary file under failure, abandonment and kill -9.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive/backup_records.h"
#include "archive/backup_writer.h"
#include "archive/backup_fixture.h"
#include "support/temp_dir.h"

namespace tw::archive {
namespace {

using namespace tw::archive::test;
using nlohmann::json;

// Files are put together here from raw parts, so that each layer of the format can be pushed to
// its limit: first the costs in the header, then the sealed chunks, then the records in the
// compressed stream. They are saved to a short-lived directory and read by the same loop as
// ordinary backups. The chunk test goes below the records and uses the sealer and opener directly.
// The last group works with the real writer and checks what is on disk under the target and
// temporary names while it writes, after it is dropped and after it is killed.
std::string with_costs(std::string file, const Argon2Costs& costs) {
    // Only the costs change. The salt and the check value stay, so costs that are accepted lead to
    // another key and the check no longer matches.
    BackupHeader header = decode_backup_header(
        std::span<const std::uint8_t, backup_header_size>(reinterpret_cast<const std::uint8_t*>(file.data()), backup_header_size));
    header.costs = costs;
    const HeaderBytes bytes = encode_backup_header(header);
    file.replace(0, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file;
}

// The smallest stream that a reader accepts as complete.
std::string end_record() { return raw_record(9, R"({"messages":0})", ""); }

ReadOutcome read_bytes(const std::string& bytes) {
    tw::test::TempDir dir;
    put_file(dir / "b", bytes);
    return read_all(dir / "b");
}

TEST(BackupHeaderCosts, BoundsAreCheckedBeforeAnyKeyWork) {
    struct Case {
        Argon2Costs costs;
        std::string error;
    };
    const std::string not_a_backup = "This is not a Tanglewick backup file.";
    const std::string wrong = "That password does not open this backup.";
    // The refused rows mostly sit one step over a limit: 9 lanes where 8 pass, 17 passes where 16
    // do, and 1,048,577 KiB, one more than 1 GiB. Argon2 itself needs at least 8 KiB for each
    // lane, so {8, 1, 2} is short of the 16 it wants, while {64, 1, 8} has exactly enough.
    const std::vector<Case> cases = {
        {{64, 1, 0}, not_a_backup},
        {{64, 1, 9}, not_a_backup},
        {{64, 17, 1}, not_a_backup},
        {{1048577, 1, 1}, not_a_backup},
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, not_a_backup},
        {{64, 1, 8}, wrong},  // within the bounds: the key differs, so the check does
        {{64, 16, 1}, wrong},
        {{8, 1, 2}, "Memory cost is too small"},  // refused by Argon2 itself
        {{64, 0, 1}, "Time cost is too small"},
    };
    const std::string file = sealed_file(raw_deflate(end_record()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.costs.memory_kib) + "/" + std::to_string(c.costs.time) + "/" +
                     std::to_string(c.costs.lanes));
        EXPECT_EQ(read_bytes(with_costs(file, c.costs)).error, c.error);
    }
}

TEST(BackupHeaderCosts, WriterUsesTheProductCosts) {
    tw::test::TempDir dir;
    // No costs are given, so the writer's defaults apply: 65,536 KiB (64 MiB), three passes and
    // one lane.
    auto writer = create_backup_writer(dir / "b", test_password);
    write_backup_record(*writer, BackupRecordKind::end, backup_end_object(0));
    finish_backup_writer(*writer);
    const std::string file = file_bytes(dir / "b");
    const BackupHeader header = decode_backup_header(
        std::span<const std::uint8_t, backup_header_size>(reinterpret_cast<const std::uint8_t*>(file.data()), backup_header_size));
    EXPECT_EQ(header.costs.memory_kib, 65536u);
    EXPECT_EQ(header.costs.time, 3u);
    EXPECT_EQ(header.costs.lanes, 1u);
    // read_all is not told the costs either, so the reader must take them from the header to get
    // the same key.
    EXPECT_FALSE(read_all(dir / "b").error);
}

// The chunks a sealer makes of `size` bytes, and how a reader opens them.
struct Sealed {
    // The values of the length fields, each 16 more than the plain bytes in its chunk.
    std::vector<std::uint32_t> lengths;
    std::vector<std::size_t> opened_sizes;
    bool final_seen = false;
};

// Seals `size` bytes handed over in pieces of `piece` and opens them again, with no compression or
// records between. The last piece may be shorter: 1,048,577 bytes in pieces of 1000 end with one
// of 577.
Sealed seal_and_open(std::size_t size, std::size_t piece) {
    const std::string body(size, 'x');
    const std::string file = sealed_file("");  // for its header and key
    BackupHeader header = decode_backup_header(
        std::span<const std::uint8_t, backup_header_size>(reinterpret_cast<const std::uint8_t*>(file.data()), backup_header_size));
    // sealed_file returns only bytes, so the key is derived again; the same password, salt and
    // costs give the same one.
    const BackupKey key = derive_backup_key(test_password, header.salt, header.costs);
    const HeaderBytes header_bytes = encode_backup_header(header);
    StringSink sink;
    sink.write(header_bytes);
    ChunkSealer sealer(key, header_bytes, sink);
    for (std::size_t at = 0; at < size; at += piece)
        sealer.append(std::span(reinterpret_cast<const std::uint8_t*>(body.data()) + at, std::min(piece, size - at)));
    sealer.finish();

    tw::test::TempDir dir;
    put_file(dir / "chunks", sink.bytes());
    CountingFileReader in(open_for_reading(dir / "chunks"));
    HeaderBytes skipped{};
    // Moves past the header, so the opener starts at the first length field.
    in.read_full(skipped);
    ChunkOpener opener(key, header_bytes, in);
    Sealed sealed;
    while (const auto plain = opener.next()) {
        sealed.opened_sizes.push_back(plain->size());
        // Comparing each chunk with the start of the body is enough, because every byte of it is
        // 'x'.
        EXPECT_TRUE(std::equal(plain->begin(), plain->end(), body.begin()));
    }
    // Read after the loop, when the opener has been through every chunk.
    sealed.final_seen = opener.final_seen();
    for (const Chunk& chunk : chunks_of(sink.bytes()))
        sealed.lengths.push_back(static_cast<std::uint32_t>(chunk.size - 4));
    return sealed;
}

TEST(BackupChunks, ExactlyOneMebibyteIsOneFinalChunk) {
    // The pieces reach the chunk edge in different ways: as a single piece, as 256 pieces of 4096
    // that end exactly on it, and as pieces of 1000, one of which crosses it.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        const Sealed one = seal_and_open(1u << 20, piece);
        // A full chunk must wait until it is known whether more follows. Sealed too early, it
        // could not be marked as final and an empty chunk would have to come after it.
        EXPECT_EQ(one.lengths, (std::vector<std::uint32_t>{1048592}));
        EXPECT_EQ(one.opened_sizes, (std::vector<std::size_t>{1u << 20}));
        EXPECT_TRUE(one.final_seen);
        const Sealed two = seal_and_open((1u << 20) + 1, piece);
        // One byte more gives a second chunk of 1 + 16 = 17 bytes.
        EXPECT_EQ(two.lengths, (std::vector<std::uint32_t>{1048592, 17}));
        EXPECT_EQ(two.opened_sizes, (std::vector<std::size_t>{1u << 20, 1}));
    }
}

// A JSON string whose text is `size` bytes long, both quotes included, so `size` must be at least
// 2.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

TEST(BackupRecords, JsonOfSixtyFourMebibytesIsRead) {
    // 64 MiB of one letter compresses to well under a single chunk, so the limit met here is that
    // of the record and not of the chunks.
    const ReadOutcome outcome = read_bytes(sealed_file(raw_deflate(raw_record(1, json_of_size(67108864), "") + end_record())));
    EXPECT_EQ(outcome.error, std::nullopt);
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_EQ(outcome.records[0].value.get_ref<const std::string&>().size(), 67108862u);
}

TEST(BackupRecords, StreamsThatAreNotWhatAWriterMakes) {
    struct Case {
        const char* name;
        std::string body;
        bool damaged;
    };
    // Some rows look alike but fail at different points. A data length of 536,870,913 is over the
    // limit, while 536,870,912 is allowed and fails because no data follows. The stream cut to 4
    // bytes has the kind and only three of the four length bytes. Nesting is accepted at 100
    // levels and refused at 200, and whatever follows the end record does not matter.
    const std::vector<Case> cases = {
        {"JSON of 64 MiB and a byte", raw_deflate(raw_record(1, json_of_size(67108865), "") + end_record()), true},
        // The decompressor takes the last input bytes while it still owes
        // output; the reader must drain it before asking for another chunk.
        {"100 KiB of zeros before the end", raw_deflate(raw_record(2, "{}", std::string(100 << 10, '\0')) + end_record()),
         false},
        {"1 MiB of zeros before the end", raw_deflate(raw_record(2, "{}", std::string(1 << 20, '\0')) + end_record()),
         false},
        {"data length over 512 MiB", raw_deflate(raw_record(2, "{}", "", {}, 536870913) + end_record()), true},
        {"data length of 512 MiB, no data", raw_deflate(raw_record(2, "{}", "", {}, 536870912)), true},
        {"JSON that does not parse", raw_deflate(raw_record(1, "{\"a\":", "") + end_record()), true},
        {"empty JSON", raw_deflate(raw_record(1, "", "") + end_record()), true},
        {"JSON nested 200 deep",
         raw_deflate(raw_record(1, std::string(200, '[') + std::string(200, ']'), "") + end_record()), true},
        {"JSON nested 100 deep",
         raw_deflate(raw_record(1, std::string(100, '[') + std::string(100, ']'), "") + end_record()), false},
        {"invalid UTF-8 in JSON", raw_deflate(raw_record(1, "\"\xff\"", "") + end_record()), true},
        {"stream ends inside a record", raw_deflate(raw_record(1, "{}", "").substr(0, 4)), true},
        {"stream ends before the end record", raw_deflate(raw_record(1, "{}", "")), true},
        {"body that is not DEFLATE", std::string(300, '\xff'), true},
        {"bytes after the compressed stream", raw_deflate(end_record()) + "more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = read_bytes(sealed_file(c.body));
        EXPECT_EQ(outcome.fault == BackupFault::damaged, c.damaged) << outcome.error.value_or("no error");
        // A row that is not damaged must read with no error at all, not merely with a different
        // one.
        if (!c.damaged) {
            EXPECT_EQ(outcome.error, std::nullopt);
        }
    }
}

class BackupWriterFile : public ::testing::Test {
protected:
    // Writes the smallest complete backup, a lone end record; the writer does not insist on a
    // header record first.
    void write_small(const std::filesystem::path& target) {
        auto writer = create_backup_writer(target, test_password, cheap_costs);
        write_backup_record(*writer, BackupRecordKind::end, backup_end_object(0));
        finish_backup_writer(*writer);
    }

    tw::test::TempDir dir_;
    std::filesystem::path target_ = dir_ / "mail.tanglewick-backup";
};

TEST_F(BackupWriterFile, TemporaryNameReplacesTheExtension) {
    EXPECT_EQ(backup_temporary_path("/d/x.tanglewick-backup"), "/d/x.tanglewick-backup.tmp");
    EXPECT_EQ(backup_temporary_path("/d/x"), "/d/x.tanglewick-backup.tmp");
    EXPECT_EQ(backup_temporary_path("/d/x.zip"), "/d/x.tanglewick-backup.tmp");
    // The dot in the directory name must not be taken for the start of an extension.
    EXPECT_EQ(backup_temporary_path("/d.d/x"), "/d.d/x.tanglewick-backup.tmp");
}

TEST_F(BackupWriterFile, AnAbandonedWriterLeavesTheTargetAsItWas) {
    put_file(target_, "the previous backup");
    {
        auto writer = create_backup_writer(target_, test_password, cheap_costs);
        // 3 MiB of noise fill more than one chunk, so part of the backup is on disk before the
        // writer is dropped at the end of the block.
        write_backup_record(*writer, BackupRecordKind::message, backup_message_object({}), noise(3 << 20, 1));
        EXPECT_TRUE(std::filesystem::exists(backup_temporary_path(target_)));
        EXPECT_EQ(file_bytes(target_), "the previous backup");
    }
    EXPECT_EQ(file_bytes(target_), "the previous backup");
    EXPECT_FALSE(std::filesystem::exists(backup_temporary_path(target_)));
}

TEST_F(BackupWriterFile, AStaleOrLinkedTemporaryNameIsReplacedNotFollowed) {
    put_file(dir_ / "victim", "keep me");
    // A writer that simply opened the temporary name would follow this link and overwrite the
    // victim.
    std::filesystem::create_symlink(dir_ / "victim", backup_temporary_path(target_));
    write_small(target_);
    EXPECT_EQ(file_bytes(dir_ / "victim"), "keep me");
    EXPECT_FALSE(read_all(target_).error);
}

TEST_F(BackupWriterFile, OversizedRecordsAreRefusedAndTheWriterGoesOn) {
    const std::size_t size = std::size_t{512} << 20;
    // A private anonymous mapping gives a range of 512 MiB and one byte without memory being
    // filled for it, as the size alone should get it refused.
    void* mapped = ::mmap(nullptr, size + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto writer = create_backup_writer(target_, test_password, cheap_costs);
    try {
        write_backup_record(*writer, BackupRecordKind::message, backup_message_object({}),
                            std::span(static_cast<const std::uint8_t*>(mapped), size + 1));
        ADD_FAILURE() << "a message over 512 MiB was written";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "A message over 512 MiB cannot be put in a backup");
    }
    ::munmap(mapped, size + 1);
    // The refused message must leave nothing in the stream, or the end record would be read from
    // the wrong place. Reading back gives just this one record.
    write_backup_record(*writer, BackupRecordKind::end, backup_end_object(0));
    finish_backup_writer(*writer);
    const ReadOutcome outcome = read_all(target_);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.records.size(), 1u);
}

TEST_F(BackupWriterFile, NothingMayFollowFinish) {
    auto writer = create_backup_writer(target_, test_password, cheap_costs);
    // A backup with no records can be finished; after that both another record and a second finish
    // throw.
    finish_backup_writer(*writer);
    EXPECT_THROW(write_backup_record(*writer, BackupRecordKind::end, backup_end_object(0)), Error);
    EXPECT_THROW(finish_backup_writer(*writer), Error);
}

// A backup killed while it writes leaves nothing under the chosen name, and
// the next backup to that name succeeds.
TEST_F(BackupWriterFile, KillNineLeavesNoFileUnderTheTargetName) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto writer = create_backup_writer(target_, test_password, cheap_costs);
        // Enough noise for at least two full chunks to be in the file before the parent is told.
        write_backup_record(*writer, BackupRecordKind::message, backup_message_object({}), noise(3 << 20, 2));
        const char byte = 1;
        // _exit keeps the child from going on into the test program's own cleanup.
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        // The writer stays alive here, so its destructor cannot remove the temporary file before
        // the kill.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits until the child has written, or the kill could come before there is a file. As the
    // parent has closed its own writing end, a child that dies early ends this read with 0 and not
    // with a hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(std::filesystem::exists(target_));
    // Two full chunks with their length fields take 2 x 1,048,596 = 2,097,192 bytes, which with
    // the header is over the 2,097,152 asked for.
    EXPECT_GT(std::filesystem::file_size(backup_temporary_path(target_)), 2u << 20);
    // The leftover file does not block the next backup, which takes over the temporary name and
    // renames it away.
    write_small(target_);
    EXPECT_FALSE(read_all(target_).error);
    EXPECT_FALSE(std::filesystem::exists(backup_temporary_path(target_)));
}

}  // namespace
}  // namespace tw::archive
