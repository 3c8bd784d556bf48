// Attachments staged in the data directory: sealed apart under a fresh
// folder, read back unsealed when a message is built, and only sealed files
// inside the staging area opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "content/attachments.h"
#include "content/compose/build_message.h"
#include "content/mime_message.h"
#include "filing/staged_files.h"
#include "staging_keys.h"
#include "store/file_io.h"
#include "store/staging_files.h"

namespace {

namespace fs = std::filesystem;
using tw::filing::staged_file_reader;
using tw::filing::stage_forward_attachments;
using tw::records::AttachIn;
using tw::records::DraftInput;

tw::records::Account account() {
    tw::records::Account a;
    a.id = 1;
    a.email = "me@example.test";
    return a;
}

TEST(StagedFiles, ForwardedAttachmentsAreSealedApart) {
    tw::test::KeyedDataDir data;
    const auto staged = stage_forward_attachments(
        data.path(), {{"doc.txt", "text/plain", "first"}, {"doc.txt", "text/plain", "second one"}});
    ASSERT_EQ(staged.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> contents = {{"0", "first"}, {"1", "second one"}};
    const fs::path folder = fs::path(staged[0].path).parent_path().parent_path();
    EXPECT_EQ(folder.parent_path(), data.path() / "staging");
    EXPECT_EQ(folder.filename().string().size(), 32u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = staged[i];
        EXPECT_EQ(a.name, "doc.txt");
        EXPECT_EQ(fs::path(a.path), folder / contents[i].first / "doc.txt");
        EXPECT_EQ(a.size, contents[i].second.size());
        EXPECT_NE(tw::store::read_whole_file(a.path), contents[i].second);  // sealed on disk
        EXPECT_EQ(tw::store::read_attachment_file(data.path(), a.path), contents[i].second);
    }
    EXPECT_TRUE(stage_forward_attachments(data.path(), {}).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path() / "staging"), fs::directory_iterator()), 1);
}

TEST(StagedFiles, OnlySealedFilesInsideStagingAreOpened) {
    tw::test::KeyedDataDir data;
    const auto staged = stage_forward_attachments(data.path(), {{"a/../b:c.txt", "text/plain", "hello world"}});
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].name, "a/../b:c.txt");
    EXPECT_EQ(fs::path(staged[0].path).filename(), "a_.._b_c.txt");
    const std::string sealed = tw::store::read_whole_file(staged[0].path);

    const auto put = [&](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        tw::store::write_file_atomic(path, bytes);
        return path;
    };
    struct Case {
        fs::path path;
        std::string expected;  // "!" + error text for a failure
    };
    const std::vector<Case> cases = {
        {staged[0].path, "hello world"},
        {put(data.path() / "staging" / "remote" / "up.txt", sealed), "hello world"},
        {put(data.path() / "staging" / "open" / "x.txt", sealed), sealed},
        {put(data.path() / "elsewhere.txt", sealed), sealed},
        {put(data.path() / "staging" / "plain.txt", "just text"), "just text"},
        {put(data.path() / "staging" / "short.bin", "TGX1" + std::string(14, 'x')), "!not a Tanglewick encrypted file"},
        {data.path() / "staging" / "open" / ".." / "remote" / "up.txt", "hello world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            EXPECT_EQ(staged_file_reader(data.path())(c.path.string()), c.expected);
        } catch (const tw::Error& e) {
            EXPECT_EQ("!" + std::string(e.what()), c.expected);
        }
    }
}

TEST(BuildWithStagedFiles, StagedAttachmentsAreUnsealedAndPlainFilesRead) {
    tw::test::KeyedDataDir data;
    const auto staged = stage_forward_attachments(data.path(), {{"report.PDF", "application/pdf", "%PDF-1 bytes"}});
    const fs::path plain = data.path() / "notes.txt";
    tw::store::write_file_atomic(plain, "plain notes\n");
    DraftInput draft;
    draft.to = "ann@example.test";
    draft.attachments = {staged.at(0), {plain.string(), "notes.txt", 0}};

    const auto built = tw::content::build_message(account(), draft, staged_file_reader(data.path()));

    const auto message = tw::content::parse_message(built.raw);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(tw::content::attachment_at(*message, 0)->data, "%PDF-1 bytes");
    EXPECT_EQ(tw::content::attachment_at(*message, 1)->data, "plain notes\n");
}

TEST(BuildWithStagedFiles, UnreadableAttachmentStopsTheBuild) {
    tw::test::KeyedDataDir data;
    const auto staged = stage_forward_attachments(data.path(), {{"a.txt", "text/plain", "secret"}});
    // A staged file whose seal was tampered with, and one that is gone.
    std::string sealed = tw::store::read_whole_file(staged[0].path);
    sealed.back() = static_cast<char>(sealed.back() ^ 1);
    std::ofstream(staged[0].path, std::ios::binary | std::ios::trunc) << sealed;
    const std::vector<AttachIn> cases = {{staged[0].path, "a.txt", 6},
                                         {(data.path() / "missing.pdf").string(), "missing.pdf", 1}};
    for (const AttachIn& attachment : cases) {
        DraftInput draft;
        draft.to = "ann@example.test";
        draft.attachments = {attachment};
        try {
            tw::content::build_message(account(), draft, staged_file_reader(data.path()));
            ADD_FAILURE() << attachment.name << " was built";
        } catch (const tw::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not read the attachment " + attachment.name);
            EXPECT_FALSE(e.cause().empty());
        }
    }
}

}  // namespace
