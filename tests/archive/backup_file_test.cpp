// The backup file end to end: what the writer makes, the reader gives back,
// and every kind of damage, truncation and reordering is told apart from a
// wrong password and from a file that is not a backup at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "archive/backup_records.h"
#include "archive/backup_writer.h"
#include "archive/backup_fixture.h"
#include "support/temp_dir.h"

namespace tw::archive {
namespace {

using namespace tw::archive::test;
using nlohmann::json;

// The fixture writes a real backup for each of its tests and notes where its three chunks lie.
// Reading goes through one loop that stops at the end record or at the first error and counts the
// messages it got. The damage tests edit the bytes in memory at the noted offsets, save them as a
// second file and compare both the kind of fault and that count, so they show how much is still
// recovered as well as what is reported.
class BackupFile : public ::testing::Test {
protected:
    // Three messages of 900 KB of noise each: the body needs three chunks.
    void SetUp() override {
        // Noise does not compress, so 2,700,000 bytes stay about that long: two full chunks of
        // 1,048,576 and a rest of about 600,000. Message 0 then ends in the first chunk, message 1
        // in the second and message 2 in the third, which the counts in the damage table rely on.
        for (int i = 0; i < 3; ++i) messages_.push_back(noise(900'000, static_cast<std::uint64_t>(i)));
        auto writer = create_backup_writer(target_, test_password, cheap_costs);
        BackupHeaderContent content;
        content.folders.push_back({7, 1, "Projects/2024"});
        content.settings["sort"] = "date";
        write_backup_record(*writer, BackupRecordKind::header, backup_header_object(content, "2026-01-01T00:00:00+00:00"));
        // The flags differ from message to message: true/false, false/false, true/true. A reader
        // that mixed up records or flags would not match.
        for (std::size_t i = 0; i < messages_.size(); ++i)
            write_backup_record(*writer, BackupRecordKind::message,
                                backup_message_object({7, static_cast<std::int64_t>(i), i != 1, i == 2, false}),
                                messages_[i]);
        write_backup_record(*writer, BackupRecordKind::end, backup_end_object(messages_.size()));
        finish_backup_writer(*writer);
        original_ = file_bytes(target_);
        chunks_ = chunks_of(original_);
        // A fatal failure here keeps the test body from running, so the tests may index chunks_ up
        // to 2 without checking.
        ASSERT_EQ(chunks_.size(), 3u);
    }

    // Writes a changed copy and reads it.
    ReadOutcome read_changed(const std::string& bytes, const std::string& password = test_password) {
        // Each call overwrites the same second file, and target_ stays as SetUp wrote it.
        const auto path = dir_ / "changed.tanglewick-backup";
        put_file(path, bytes);
        return read_all(path, password);
    }

    // Declared before target_, whose initialiser uses it; members are initialised in the order of
    // declaration.
    tw::test::TempDir dir_;
    std::filesystem::path target_ = dir_ / "mail.tanglewick-backup";
    std::vector<std::string> messages_;
    std::string original_;
    std::vector<Chunk> chunks_;
};

TEST_F(BackupFile, RoundTripGivesBackEveryRecord) {
    const ReadOutcome outcome = read_all(target_);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    // One header, three messages and the end record, so message i is record i + 1.
    ASSERT_EQ(outcome.records.size(), 5u);
    const BackupHeaderContent header = read_backup_header(outcome.records[0]);
    EXPECT_EQ(header.folders, (std::vector<BackupFolder>{{7, 1, "Projects/2024"}}));
    EXPECT_EQ(header.settings.at("sort"), "date");
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        EXPECT_EQ(outcome.records[i + 1].kind, 2);
        EXPECT_EQ(outcome.records[i + 1].data, messages_[i]);
        EXPECT_EQ(read_backup_message(outcome.records[i + 1].value),
                  (BackupMessageInfo{7, static_cast<std::int64_t>(i), i != 1, i == 2, false}));
    }
    EXPECT_EQ(outcome.records[4].value, json({{"messages", 3}}));
}

TEST_F(BackupFile, HeaderRecordIsCompactJsonWithSortedKeys) {
    auto reader = open_backup_reader(target_, test_password);
    const BackupRecord header = read_backup_record(*reader);
    // The accounts, which SetUp left out, still appear as an empty list, and the time is the text
    // handed to backup_header_object.
    EXPECT_EQ(header.value.dump(),
              R"({"accounts":[],"app":"0.1.0","folders":[{"account_id":1,"id":7,"name":"Projects/2024"}],)"
              R"("made":"2026-01-01T00:00:00+00:00","settings":{"sort":"date"},"version":1})");
    EXPECT_TRUE(header.data.empty());
}

TEST_F(BackupFile, FileIsOwnerOnlyAndNoTemporaryFileStays) {
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(backup_temporary_path(target_)));
}

TEST_F(BackupFile, ChunksCarryOneMebibyteAndTheRestInTheLast) {
    // The 4 is the length field in front of each chunk. The limit covers the sealed bytes, which
    // are 16 longer than the plain ones: 1,048,592 for a full chunk.
    EXPECT_EQ(chunks_[0].size, 4 + backup_max_chunk_length);
    EXPECT_EQ(chunks_[1].size, 4 + backup_max_chunk_length);
    EXPECT_LT(chunks_[2].size, 4 + backup_max_chunk_length);
    EXPECT_EQ(chunks_[2].offset + chunks_[2].size, original_.size());
}

TEST_F(BackupFile, ProgressCountsBytesTakenFromTheFile) {
    auto reader = open_backup_reader(target_, test_password);
    std::uint64_t previous = bytes_read(*reader);
    // Opening alone has already taken the header, as the password is checked there.
    EXPECT_GE(previous, backup_header_size);
    for (int i = 0; i < 5; ++i) {
        read_backup_record(*reader);
        // Not strictly greater: a record that lies wholly in a chunk already read takes nothing
        // more from the file.
        EXPECT_GE(bytes_read(*reader), previous);
        previous = bytes_read(*reader);
    }
    // The end record sits in the last chunk, so a progress display reaches the full size by the
    // time it is read.
    EXPECT_EQ(previous, original_.size());
}

// One way to spoil the file: the change gets the original bytes and the chunk positions and
// returns a new copy, so no case builds on another.
struct Damage {
    const char* name;
    std::function<std::string(const std::string&, const std::vector<Chunk>&)> change;
    std::optional<BackupFault> fault;  // none: reads completely
    std::uint64_t messages_before;     // message records read before the fault
};

// Takes a copy and inverts the bits of the mask in one byte; with a mask that is not zero the byte
// always changes.
std::string flip(std::string bytes, std::size_t at, int mask = 0x01) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

TEST_F(BackupFile, DamageIsDetectedAndToldApartFromWrongPassword) {
    // The message counts follow from the layout: a fault in the second chunk leaves message 0
    // readable, one in the third leaves two. The time cost uses mask 0x02 to turn 1 into 3, since
    // the default mask would make it 0, which Argon2 refuses with another error. "Length field too
    // large" turns 1,048,592 (0x100010) into 1,114,128 (0x110010), over the limit.
    const std::vector<Damage> cases = {
        {"cut after the first chunk", [](auto b, auto c) { return b.substr(0, c[1].offset); }, BackupFault::damaged, 1},
        {"cut after the second chunk", [](auto b, auto c) { return b.substr(0, c[2].offset); }, BackupFault::damaged, 2},
        {"cut inside the last chunk", [](auto b, auto c) { return b.substr(0, c[2].offset + 100); },
         BackupFault::damaged, 2},
        {"cut inside a length field", [](auto b, auto c) { return b.substr(0, c[1].offset + 2); },
         BackupFault::damaged, 1},
        {"cut after the header", [](auto b, auto) { return b.substr(0, backup_header_size); }, BackupFault::damaged, 0},
        {"first two chunks swapped",
         [](auto b, auto c) {
             // Every chunk here is intact, and only its place is wrong. The reader still refuses
             // the second chunk when it comes first, so no message is read.
             return b.substr(0, c[0].offset) + b.substr(c[1].offset, c[1].size) + b.substr(c[0].offset, c[0].size) +
                    b.substr(c[2].offset);
         },
         BackupFault::damaged, 0},
        {"middle chunk dropped",
         [](auto b, auto c) { return b.substr(0, c[1].offset) + b.substr(c[2].offset); }, BackupFault::damaged, 1},
        {"first chunk repeated",
         [](auto b, auto c) { return b.substr(0, c[1].offset) + b.substr(c[0].offset); }, BackupFault::damaged, 1},
        {"bit flipped in the second chunk", [](auto b, auto c) { return flip(b, c[1].offset + 5000); },
         BackupFault::damaged, 1},
        {"bit flipped in the last tag", [](auto b, auto) { return flip(b, b.size() - 1); }, BackupFault::damaged, 2},
        {"length field grown", [](auto b, auto c) { return flip(b, c[2].offset); }, BackupFault::damaged, 2},
        {"length field too large", [](auto b, auto c) { return flip(b, c[0].offset + 2); }, BackupFault::damaged, 0},
        {"nonce prefix changed", [](auto b, auto) { return flip(b, 40); }, BackupFault::damaged, 0},
        {"salt changed", [](auto b, auto) { return flip(b, 12); }, BackupFault::wrong_password, 0},
        {"time cost changed within bounds", [](auto b, auto) { return flip(b, 30, 0x02); },
         BackupFault::wrong_password, 0},
        {"memory cost changed within bounds", [](auto b, auto) { return flip(b, 26); }, BackupFault::wrong_password, 0},
        {"check byte changed", [](auto b, auto) { return flip(b, 60); }, BackupFault::wrong_password, 0},
        {"magic changed", [](auto b, auto) { return flip(b, 3); }, BackupFault::not_a_backup, 0},
        {"magic line feed missing", [](auto b, auto) { return flip(b, 9); }, BackupFault::not_a_backup, 0},
        {"shorter than a header", [](auto b, auto) { return b.substr(0, 60); }, BackupFault::not_a_backup, 0},
        {"empty file", [](auto, auto) { return std::string(); }, BackupFault::not_a_backup, 0},
        {"bytes after the final chunk", [](auto b, auto) { return b + "trailing bytes"; }, std::nullopt, 3},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = read_changed(c.change(original_, chunks_));
        // Two empty optionals compare equal, so this line also covers the trailing bytes case,
        // which has no fault; there the count is all three messages.
        EXPECT_EQ(outcome.fault, c.fault) << outcome.error.value_or("no error");
        EXPECT_EQ(outcome.messages_before_error, c.messages_before);
        if (c.fault == BackupFault::damaged) {
            EXPECT_EQ(outcome.error, "This backup file is damaged, so it cannot be restored completely.");
        }
    }
}

TEST_F(BackupFile, WrongPasswordIsKnownFromTheHeaderAlone) {
    // Only the header and garbage: the password check needs no chunk.
    const ReadOutcome wrong = read_changed(original_.substr(0, backup_header_size) + "garbage", "Correct horse battery");
    // The password differs from the right one only in its capital C.
    EXPECT_EQ(wrong.fault, BackupFault::wrong_password);
    EXPECT_EQ(wrong.error, "That password does not open this backup.");
    const ReadOutcome right = read_changed(original_.substr(0, backup_header_size) + "garbage");
    // The right password passes the header check and gets as far as the garbage. Its first four
    // bytes, "garb", read as a length of about 1.65 billion, far over the chunk limit.
    EXPECT_EQ(right.fault, BackupFault::damaged);
}

TEST_F(BackupFile, AFailedReaderStaysFailed) {
    put_file(dir_ / "cut", original_.substr(0, chunks_[1].offset));
    auto reader = open_backup_reader(dir_ / "cut", test_password);
    // These two reads give the header record and message 0, both of which lie wholly in the one
    // chunk that was kept.
    read_backup_record(*reader);
    read_backup_record(*reader);
    EXPECT_THROW(read_backup_record(*reader), BackupError);
    // Asking again must not hand out a record or look like a normal end; the failure is kept.
    EXPECT_THROW(read_backup_record(*reader), BackupError);
    // Failed reads are not counted.
    EXPECT_EQ(records_read(*reader), 2u);
}

TEST(BackupFileOpen, MissingFileFailsWithTheSystemText) {
    tw::test::TempDir dir;
    try {
        // A file that cannot be opened is no backup fault: it throws FileError with the system's
        // own text. FAIL() is reached only if nothing is thrown.
        open_backup_reader(dir / "absent", test_password);
        FAIL();
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

}  // namespace
}  // namespace tw::archive
