// Message files and other sealed files in a data directory whose store key
// sits in the key cache.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/worker_pool.h"
#include "store/file_io.h"
#include "store/key_cache.h"
#include "store/message_files.h"
#include "store/sealed_file.h"
#include "store/staging_files.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::store {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::read_text;
using test::write_text;

// Each test gets its own directory, and SetUp puts its keys in the cache under the path data()
// returns. Calls that need the keys should be handed data() itself, because the cache looks a
// directory up by its path as passed.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        remember_store_keys(data(), std::make_shared<const StoreKeys>(test::filled_key(0x42)));
    }
    const fs::path& data() const { return dir.path(); }

    test::TempDir dir;
};

TEST(MessagePaths, AccountAndIdModuloThousand) {
    struct Case {
        std::int64_t account, id;
        std::string sealed, plain;
    };
    // The folder under the account is the id modulo 1000, padded to three digits: 12345 gives 345,
    // 1000 gives 000 and 5 gives 005. The file name keeps the full id, so ids that share a folder
    // don't collide.
    const std::vector<Case> cases = {
        {2, 5, "mail/2/005/5.tgx", "mail/2/005/5.eml"},
        {2, 1000, "mail/2/000/1000.tgx", "mail/2/000/1000.eml"},
        {3, 12345, "mail/3/345/12345.tgx", "mail/3/345/12345.eml"},
        {3, 7, "mail/3/007/7.tgx", "mail/3/007/7.eml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_file_path("/d", c.account, c.id), fs::path("/d") / c.sealed);
        EXPECT_EQ(plain_message_path("/d", c.account, c.id), fs::path("/d") / c.plain);
    }
}

TEST_F(Files, MessageFileIsSealedAndOpensOnlyAsItsOwnMessage) {
    const std::string raw = "Subject: hi\r\n\r\nsecret body\r\n";
    write_message_file(data(), 3, 12345, raw);
    const std::string stored = read_text(data() / "mail/3/345/12345.tgx");
    EXPECT_TRUE(stored.starts_with("TGX1"));
    // The marker alone would not show that the content is hidden, so a piece of the body is
    // searched for as well.
    EXPECT_EQ(stored.find("secret body"), std::string::npos);
    EXPECT_EQ(read_message_file(data(), 3, 12345), raw);

    // The same bytes presented as another message, or another account's, do not open.
    for (const auto& [account, id] : std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 1345}, {4, 12345}}) {
        // 1345 also falls in folder 345, so the first pair changes just the id, and the second
        // changes just the account. The bytes are put where the reader looks for them, so the
        // failure comes from the content and not from a missing file.
        write_text(message_file_path(data(), account, id), stored);
        EXPECT_EQ(error_of([&] { read_message_file(data(), account, id); }),
                  "This file is damaged or was not made by this Tanglewick");
    }
    // Here the path is right but the call carries no account or id, and a file sealed as a message
    // must not open without them.
    EXPECT_EQ(error_of([&] { read_sealed_file(data(), data() / "mail/3/345/12345.tgx"); }),
              "This file is damaged or was not made by this Tanglewick");
}

TEST_F(Files, MessagesOfManyPiecesAreWrittenTogetherAndReadBack) {
    std::vector<std::string> raws;
    // Size 0 still yields the 14-byte header, since the fill loop adds nothing. The last size
    // gives three full pieces and a fourth of 7 bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{40}, sealed_piece_size * 3 + 7}) {
        std::string raw = "Subject: " + std::to_string(size) + "\r\n\r\n";
        // The letter follows from the position, so bytes lost or moved show up in the comparison
        // unless the shift is a multiple of 26.
        for (std::size_t i = raw.size(); i < size; ++i) raw += static_cast<char>('a' + i % 26);
        raws.push_back(raw);
    }
    std::vector<MessageFileContent> files;
    for (std::size_t i = 0; i < raws.size(); ++i) files.push_back({2, static_cast<std::int64_t>(1000 + i), raws[i]});
    WorkerPool writers(2, "test-files");
    // The reads below start at once and don't wait for the pool, so every file must be in place
    // when this call returns. Three files on two workers also make one worker take more than one.
    write_message_files(data(), files, writers);
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(read_message_file(data(), 2, static_cast<std::int64_t>(1000 + i)), raws[i]) << i;
        EXPECT_EQ(read_message_buffer(data(), 2, static_cast<std::int64_t>(1000 + i)).raw(), raws[i]) << i;
        // Content goes to a temporary name first, and a finished write must leave nothing there.
        EXPECT_FALSE(fs::exists(temporary_path_for(message_file_path(data(), 2, static_cast<std::int64_t>(1000 + i)))));
    }
}

TEST_F(Files, ReadingFallsBackToThePlainFileAndTheSealedOneWins) {
    struct Case {
        bool sealed, plain;
        std::string expected, error;
    };
    // With both forms present the sealed bytes win. The two forms hold different text so that the
    // result shows which one was read.
    const std::vector<Case> cases = {
        {false, true, "plain bytes", ""},
        {true, true, "sealed bytes", ""},
        {true, false, "sealed bytes", ""},
        {false, false, "", "That message is missing from this computer"},
    };
    std::int64_t id = 1;
    for (const auto& c : cases) {
        // A new id for each case keeps the files of earlier cases from answering for this one.
        ++id;
        if (c.sealed) write_message_file(data(), 1, id, "sealed bytes");
        if (c.plain) write_text(plain_message_path(data(), 1, id), "plain bytes");
        // It stays empty when the read throws, which is why the last case expects an empty text
        // beside its error.
        std::string got;
        EXPECT_EQ(error_of([&] { got = read_message_file(data(), 1, id); }), c.error) << id;
        EXPECT_EQ(got, c.expected) << id;
        std::string buffered;
        // The text is copied out while the temporary buffer is still alive; a view kept past this
        // statement could dangle.
        EXPECT_EQ(error_of([&] { buffered = std::string(read_message_buffer(data(), 1, id).raw()); }), c.error) << id;
        EXPECT_EQ(buffered, c.expected) << id;
    }
}

TEST_F(Files, RemovingTakesBothFormsAndIgnoresMissingFiles) {
    write_message_file(data(), 1, 9, "x");
    write_text(plain_message_path(data(), 1, 9), "x");
    remove_message_file(data(), 1, 9);
    // The second call finds neither form and must return without throwing.
    remove_message_file(data(), 1, 9);
    EXPECT_FALSE(fs::exists(message_file_path(data(), 1, 9)));
    EXPECT_FALSE(fs::exists(plain_message_path(data(), 1, 9)));
}

TEST_F(Files, OnlyPlainMessageFilesAreListedAndConverted) {
    const fs::path mail = data() / "mail";
    // Account and id are read from the first folder and the file name. The middle folder is not
    // checked against the id, so 999 is accepted for 12345. A leading plus sign passes, while
    // "+-5", letters, another extension and an upper-case .EML do not. Each file holds its own
    // name as content, which the last check reads back.
    for (const char* name : {"3/999/12345.eml", "x/001/1.eml", "3/001/notes.txt", "3/012/12.EML", "3/001/a1.eml",
                             "+4/000/1000.eml", "3/001/+-5.eml"})
        write_text(mail / name, name);
    auto listed = list_plain_message_files(mail);
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(listed.begin(), listed.end(), [](const auto& l, const auto& r) { return l.message_id < r.message_id; });
    EXPECT_EQ(listed, (std::vector<PlainMessageFile>{{mail / "+4/000/1000.eml", 4, 1000},
                                                      {mail / "3/999/12345.eml", 3, 12345}}));
    EXPECT_TRUE(list_plain_message_files(data() / "no-mail").empty());

    // The sealed file goes to the folder worked out from the id, 345, not next to its source in
    // 999, and the plain file is removed.
    encrypt_plain_message_file(data(), mail / "3/999/12345.eml", 3, 12345);
    EXPECT_FALSE(fs::exists(mail / "3/999/12345.eml"));
    EXPECT_TRUE(fs::exists(mail / "3/345/12345.tgx"));
    EXPECT_EQ(read_message_file(data(), 3, 12345), "3/999/12345.eml");
}

TEST_F(Files, ConversionOfAMissingPlainFileFailsAndWritesNothing) {
    EXPECT_EQ(error_of([&] { encrypt_plain_message_file(data(), data() / "mail/1/001/1.eml", 1, 1); }),
              "No such file or directory");
    EXPECT_FALSE(fs::exists(message_file_path(data(), 1, 1)));
}

TEST_F(Files, AttachmentFilesAreUnsealedOnlyInsideTheStagingArea) {
    const std::string sealed_text = "attachment bytes";
    const fs::path outside = data() / "elsewhere/a.pdf";
    const fs::path remote = data() / "staging/remote/a.pdf";
    const fs::path opened = data() / "staging/open/a.pdf";
    const fs::path lookalike = data() / "staging-other/a.pdf";
    // All four files are sealed alike, so any difference in what comes back is due to where they
    // lie.
    for (const auto& path : {outside, remote, opened, lookalike}) write_sealed_file(data(), path, sealed_text);
    const std::string sealed = read_text(remote);
    fs::create_directories(data() / "links");
    fs::create_symlink(remote, data() / "links/via-link.pdf");
    write_text(data() / "staging/short.bin", "TGX1 short file!!");  // 17 bytes
    write_text(data() / "staging/plain.txt", "just text");

    struct Case {
        fs::path path;
        std::string expected, error;
    };
    // A link from outside and a path with ".." both count by the place they lead to.
    // "staging-other" shares the spelling of "staging" but is another directory, and staging/open
    // is inside the area yet is returned as stored. The plain text file shows that unsealed
    // content passes through, while the marker on a file too short to be sealed is an error.
    const std::vector<Case> cases = {
        {remote, sealed_text, ""},
        {data() / "links/via-link.pdf", sealed_text, ""},
        {data() / "staging/remote/../remote/a.pdf", sealed_text, ""},
        {opened, read_text(opened), ""},
        {outside, read_text(outside), ""},
        {lookalike, read_text(lookalike), ""},
        {data() / "staging/plain.txt", "just text", ""},
        {data() / "staging/short.bin", "", "not a Tanglewick encrypted file"},
        {data() / "staging/missing", "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string got;
        EXPECT_EQ(error_of([&] { got = read_attachment_file(data(), c.path); }), c.error) << c.path;
        EXPECT_EQ(got, c.expected) << c.path;
    }
    // If sealing left the bytes unchanged, the cases above would pass without proving anything.
    EXPECT_NE(sealed, sealed_text);
    EXPECT_EQ(read_sealed_file(data(), outside), sealed_text);
}

// A file written in pieces as they arrive is the file written whole, and
// until it is committed nothing stands under its name.
TEST_F(Files, ASealedFileWrittenInPiecesOpensAsItsWholeContentOnlyOnceCommitted) {
    const fs::path target = data() / "staging/remote/0123456789abcdef/u/report.pdf";
    // Empty pieces at the start and in the middle must neither end the file nor add to it.
    const std::vector<std::string> pieces = {"", "first ", std::string(300000, 'x'), "", "last"};
    std::string whole;
    {
        // The inner block destroys the writer before the size and the folder are looked at.
        SealedFileWriter writer(data(), target);
        for (const std::string& piece : pieces) {
            writer.write(piece);
            whole += piece;
        }
        EXPECT_FALSE(fs::exists(target)) << "not before the commit";
        writer.commit();
    }
    // The overhead is the same however many writes were made: 6 + 300000 + 4 bytes of content,
    // plus sealed_overhead.
    EXPECT_EQ(fs::file_size(target), whole.size() + sealed_overhead);
    EXPECT_EQ(read_attachment_file(data(), target), whole);
    // One entry means the temporary file is gone after the commit.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    const fs::path cut = data() / "staging/remote/0123456789abcdef/v/cut.bin";
    {
        SealedFileWriter writer(data(), cut);
        writer.write("half of it");
    }
    // The folder must still exist, because is_empty throws on a missing path.
    EXPECT_TRUE(fs::is_empty(cut.parent_path())) << "an uncommitted file leaves no temporary file";
}

}  // namespace
}  // namespace tw::store
