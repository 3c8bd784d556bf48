// What the viewer's attachment commands decide before any request: the name
// a download's header gives, the files a drop makes uploadable, and the
// refusals of a file that cannot be attached or of a signed-out viewer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "recording_platform.h"
#include "support/temp_dir.h"
#include "viewer/download_attachment.h"
#include "viewer/window_events.h"
#include "page_call.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// The header is percent-decoded only if its raw bytes pass, and the result must be UTF-8;
// otherwise the name falls back to "attachment". A tab passes, and a percent sign without two hex
// digits after it stays, as in "50% off.txt". In "%C3%A9t%C3.txt" the last C3 opens a two-byte
// character that never ends.
TEST(AttachmentName, TheHeaderCountsOnlyWhenVisibleAsciiAndUtf8) {
    struct Case {
        std::optional<std::string> header;
        std::string name;
    };
    const Case cases[] = {
        {std::nullopt, "attachment"},
        {"report%20Q1.pdf", "report Q1.pdf"},
        {"%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
        {"tab\there.txt", "tab\there.txt"},
        {"50% off.txt", "50% off.txt"},
        {"caf\xC3\xA9.txt", "attachment"},  // raw bytes outside ASCII
        {"bell\x07.txt", "attachment"},
        {"del\x7f.txt", "attachment"},
        {"%C3%A9t%C3.txt", "attachment"},  // decodes to invalid UTF-8
        {"%FF", "attachment"},
    };
    for (const Case& c : cases) EXPECT_EQ(attachment_name_from_header(c.header), c.name) << c.name;
}

class AttachmentFiles : public ::testing::Test {
protected:
    AttachmentFiles() {
        std::ofstream(dir_ / "notes.txt") << "notes";
        fs::create_directory(dir_ / "folder");
    }

    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return test::page_call(state_, platform_, name, std::move(args), "compose-1");
    }
    void drop(const std::string& window, std::vector<fs::path> paths) {
        shell::WindowEvent event = shell::WindowEvent::of(shell::WindowEvent::Kind::files_dropped, window);
        event.paths = std::move(paths);
        viewer_window_event(*state_, event);
    }
    // The set is copied while the temporary from lock() still lives, so the caller compares a
    // snapshot of its own.
    std::set<fs::path> dropped() { return *state_->dropped_files.lock(); }

    // Declared before state_, whose paths are built from it, and therefore destroyed after it.
    test::TempDir dir_;
    test::RecordingPlatform platform_;
    std::shared_ptr<ViewerState> state_ =
        std::make_shared<ViewerState>(dir_ / "remote", dir_ / "cache", LoadedConfig{new_config(), std::nullopt});
};

TEST_F(AttachmentFiles, OnlyDropsOnComposeWindowsAllowFilesInTheirCanonicalForm) {
    fs::create_symlink(dir_ / "notes.txt", dir_ / "link.txt");
    drop("main", {dir_ / "notes.txt"});
    drop("message-4", {dir_ / "notes.txt"});
    drop("compose", {dir_ / "notes.txt"});
    // Carries a path and a compose window's label, so only the event's kind can keep the file out.
    shell::WindowEvent resized = shell::WindowEvent::of(shell::WindowEvent::Kind::resized, "compose-1");
    resized.paths = {dir_ / "notes.txt"};
    viewer_window_event(*state_, resized);
    EXPECT_TRUE(dropped().empty());

    // Three paths leave two entries: the link resolves to notes.txt, the absent file has no
    // canonical form and is left out, and "folder/../folder" collapses to "folder".
    drop("compose-2", {dir_ / "link.txt", dir_ / "absent.txt", dir_ / "folder" / ".." / "folder"});
    EXPECT_EQ(dropped(), (std::set<fs::path>{fs::canonical(dir_ / "notes.txt"), fs::canonical(dir_ / "folder")}));
}

// None of these reaches the Host: the viewer is signed out, so a request
// would answer "signed-out".
TEST_F(AttachmentFiles, RefusalsComeBeforeAnyRequest) {
    // The file exists, yet a path that was not dropped is left out of the answer instead of
    // raising an error.
    EXPECT_EQ(call("file_info", {{"paths", {(dir_ / "notes.txt").string()}}}), nlohmann::json({{"ok", nlohmann::json::array()}}))
        << "never dropped";
    EXPECT_EQ(call("file_info", {{"paths", nlohmann::json::array()}}), nlohmann::json({{"ok", nlohmann::json::array()}}));

    const fs::path big = dir_ / "big.bin";
    const fs::path limit = dir_ / "limit.bin";
    std::ofstream(big).close();
    std::ofstream(limit).close();
    // The limit is 50 * 1024 * 1024 = 52428800 bytes and is itself allowed; this file is one byte
    // over.
    fs::resize_file(big, 52428801);  // sparse: nothing is written
    fs::resize_file(limit, 52428800);
    // All four must be dropped first, or file_info would answer an empty list and never reach the
    // checks below.
    drop("compose-1", {dir_ / "folder", big, limit, "/"});
    struct Case {
        fs::path path;
        std::string text;
    };
    // The refusals name the file by its last path component. "/" has none, so its text says "That"
    // instead.
    const Case cases[] = {
        {dir_ / "folder", "folder is not a file"},
        {big, "big.bin is larger than 50 MB, which is too big to attach"},
        {limit, "signed-out"},  // within the limit: read, then the session is missing
        {"/", "That is not a file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("file_info", {{"paths", {c.path.string()}}}), nlohmann::json({{"error", c.text}})) << c.path;
    }

    // No answer was queued for the dialog, which counts as the user cancelling: an empty list, not
    // an error, and no session needed.
    EXPECT_EQ(call("pick_attachments"), nlohmann::json({{"ok", nlohmann::json::array()}})) << "cancelled";
    ASSERT_EQ(platform_.dialogs().size(), 1u);
    EXPECT_EQ(platform_.dialogs()[0].title, "Attach files");
    EXPECT_EQ(platform_.dialogs()[0].parent, "compose-1");

    for (const char* name : {"open_attachment", "save_attachment"}) {
        EXPECT_EQ(call(name, {{"id", 15}, {"index", 2}}), nlohmann::json({{"error", "signed-out"}})) << name;
    }
    // The one dialog is still that of pick_attachments above.
    EXPECT_EQ(platform_.dialogs().size(), 1u) << "no save dialog without a download";
    EXPECT_TRUE(platform_.opened().empty());
    EXPECT_FALSE(fs::exists(dir_ / "cache"));
}

}  // namespace
}  // namespace tw::viewer
