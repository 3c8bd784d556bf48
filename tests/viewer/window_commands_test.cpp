// The viewer's commands served on this computer alone: the picture put into
// a message from a local file, the web links handed to the browser and the
// secondary windows with the viewer's titles. Windows and the opener are
// only noted by the platform; the picture files are real.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "recording_platform.h"
#include "support/temp_dir.h"
#include "page_call.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// The first bytes of a PNG file, enough for a reader to tell its kind.
const std::string kPngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Fixture that runs one command at a time against a recording platform, so a test can compare the
// JSON answer with what the platform was asked to do. An answer is an object holding either "ok"
// or "error". Each test gets a fresh fixture, so recorded dialogs, links and windows start empty.
class WindowCommands : public ::testing::Test {
protected:
    // The last argument is the label of the calling window. It comes back as the parent of the
    // picture dialog, which is how the test sees that the dialog belongs to its caller.
    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return test::page_call(state_, platform_, name, std::move(args), "compose-1");
    }
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // Contents are the same PNG bytes whatever the name, which leaves the name as the sole
    // difference between cases.
    fs::path picture_file(const std::string& name) {
        std::ofstream(dir_ / name, std::ios::binary) << kPngBytes;
        return dir_ / name;
    }

    // Must stay above state_, whose initializer builds its two paths from it. Members are
    // destroyed in reverse, so the fixture's hold on the state is released before the directory.
    test::TempDir dir_;
    test::RecordingPlatform platform_;
    std::shared_ptr<ViewerState> state_ =
        std::make_shared<ViewerState>(dir_ / "remote", dir_ / "cache", LoadedConfig{new_config(), std::nullopt});
};

TEST_F(WindowCommands, PickImageAnswersADataUrlOnlyForAPictureName) {
    struct Case {
        const char* what;
        // Empty stands for a cancelled dialog, which is answered with a null "ok" and no error.
        std::vector<fs::path> chosen;
        nlohmann::json answer;
    };
    // Both accepted cases expect this same text. The JPEG case therefore gets image/jpeg in front
    // of PNG bytes: the type follows the extension, not the contents.
    const std::string png = base64_encode(kPngBytes);
    const Case cases[] = {
        {"upper-case extension", {picture_file("photo.PNG")}, {{"ok", "data:image/png;base64," + png}}},
        {"jpeg", {picture_file("holiday.jpeg")}, {{"ok", "data:image/jpeg;base64," + png}}},
        // Refused by its name: a picture's bytes change nothing, and a file
        // that is not there is not looked for.
        {"no extension", {picture_file("picture")}, {{"error", "That file is not a picture"}}},
        {"no extension, no file", {dir_ / "absent"}, {{"error", "That file is not a picture"}}},
        {"text", {picture_file("notes.txt")}, {{"error", "That file is not a picture"}}},
        {"picture name, no file", {dir_ / "gone.png"}, {{"error", "No such file or directory"}}},
        {"cancelled", {}, {{"ok", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_.answer_next_dialog(c.chosen);
        EXPECT_EQ(call("pick_image"), c.answer);
    }
    const auto dialogs = platform_.dialogs();
    // One dialog per case, refused and cancelled ones included. The assertion stops the test
    // before dialogs[0] could be read from an empty list.
    ASSERT_EQ(dialogs.size(), std::size(cases));
    EXPECT_EQ(dialogs[0].title, "Insert picture");
    EXPECT_EQ(dialogs[0].parent, "compose-1");
    ASSERT_EQ(dialogs[0].filters.size(), 1u);
    EXPECT_EQ(dialogs[0].filters[0].name, "Pictures");
    EXPECT_EQ(dialogs[0].filters[0].extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "bmp"}));
}

TEST_F(WindowCommands, OnlyWebLinksReachTheBrowserAsWritten) {
    // The prefix is 20 bytes long, so 20 + 8172 gives exactly 8192, the longest link accepted.
    const std::string longest = "https://example.org/" + std::string(8192 - 20, 'a');
    struct Case {
        std::string url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTPS://Example.org/Path", true},
        {"http://example.org", true},
        {longest, true},
        {longest + "a", false},  // 8193 bytes
        {"mailto:ann@example.org", false},
        {"javascript:alert(1)", false},
        {"https://example.org/a b", false},
        {"https://example.org/\xC2\xA0", false},  // no-break space
        {"file:///etc/passwd", false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Cut to 40 bytes so that a failure doesn't print an 8 KB link.
        SCOPED_TRACE(c.url.substr(0, 40));
        const nlohmann::json answer = call("open_external", {{"url", c.url}});
        if (c.opened) {
            EXPECT_EQ(answer, nlohmann::json({{"ok", nullptr}}));
            // Kept exactly as passed in, so the upper-case scheme and host must arrive unchanged.
            expected.push_back(c.url);
        } else {
            EXPECT_EQ(answer, nlohmann::json({{"error", "Only web links can be opened"}}));
        }
    }
    // Comparing the whole list also proves that no refused link reached the opener and that order
    // was kept.
    EXPECT_EQ(platform_.links(), expected);

    // Set after the list is compared. A permitted link can still fail in the opener, whose own
    // message becomes the error.
    platform_.fail_opening_with("No browser here");
    EXPECT_EQ(call("open_external", {{"url", "https://example.org"}}), nlohmann::json({{"error", "No browser here"}}));
}

TEST_F(WindowCommands, SecondaryWindowsOpenTheDesktopPagesUnderTheViewerTitles) {
    // Null arguments are left out of the page address: here just mode and id remain.
    EXPECT_EQ(call("open_compose", {{"mode", "reply"}, {"id", 42}, {"accountId", nullptr}, {"to", nullptr},
                                    {"stash", nullptr}}),
              nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(call("open_compose", {{"mode", "new"}, {"id", nullptr}, {"accountId", 3}, {"to", "a b+c@x.org"},
                                    {"stash", "k-1"}}),
              nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(call("open_message_window", {{"id", 7}}), nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(call("open_message_window", {{"id", 7}}), nlohmann::json({{"ok", nullptr}}));

    const std::vector<shell::WindowSpec> windows = platform_.windows();
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].page, "index.html?view=compose&mode=reply&id=42");
    // In the query a space becomes %20 and a plus %2B, while @ stays as it is.
    EXPECT_EQ(windows[1].page, "index.html?view=compose&mode=new&account=3&to=a%20b%2Bc@x.org&stash=k-1");
    for (const shell::WindowSpec* compose : {&windows[0], &windows[1]}) {
        EXPECT_EQ(compose->title, "New message - Tanglewick Remote");
        // The prefix has 8 characters, leaving 10 that tell windows apart.
        EXPECT_TRUE(compose->label.starts_with("compose-") && compose->label.size() == 18) << compose->label;
        EXPECT_EQ(std::vector<int>({compose->width, compose->height, compose->min_width, compose->min_height}),
                  std::vector<int>({800, 740, 540, 440}));
        EXPECT_TRUE(compose->file_drops) << "drops on a compose window are noted for uploading";
    }
    for (const shell::WindowSpec* message : {&windows[2], &windows[3]}) {
        EXPECT_EQ(message->title, "Tanglewick Remote");
        EXPECT_EQ(message->page, "index.html?view=message&id=7");
        EXPECT_TRUE(message->label.starts_with("message-") && message->label.size() == 18) << message->label;
        EXPECT_EQ(std::vector<int>({message->width, message->height, message->min_width, message->min_height}),
                  std::vector<int>({860, 760, 480, 360}));
    }
    // Asking for message 7 twice opens a second window instead of reusing the first, so labels
    // can't be derived from the id alone.
    EXPECT_NE(windows[2].label, windows[3].label) << "one message open twice";
    EXPECT_NE(windows[0].label, windows[1].label);
}

TEST_F(WindowCommands, CloseWindowNamesItsWindowAndArgumentsAreChecked) {
    // The label names the window to close, which here differs from the calling window, compose-1.
    EXPECT_EQ(call("close_window", {{"label", "message-0123456789"}}), nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(platform_.destroyed(), std::vector<std::string>{"message-0123456789"});

    // In turn: a missing label, an id given as text, a compose call without its mode, and a number
    // for a link.
    for (const auto& [name, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"close_window", nlohmann::json::object()},
             {"open_message_window", {{"id", "7"}}},
             {"open_compose", {{"id", 1}}},
             {"open_external", {{"url", 5}}}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call(name, args).contains("error"));
    }
    // Still the one window closed above: rejected calls must have no effect on the platform.
    EXPECT_EQ(platform_.destroyed().size(), 1u);
    EXPECT_TRUE(platform_.windows().empty());
    EXPECT_TRUE(platform_.links().empty());
}

}  // namespace
}  // namespace tw::viewer
