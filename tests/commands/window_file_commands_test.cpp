// The file, window, link and stash commands on the running client: dialogs
// answered as a user would, the windows they open with their pages, the
// opener they hand links and attachments to (a recorder here), and the
// files they write.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "commands/command_fixture.h"
#include "commands/file_chooser_answers.h"
#include "content/message_fields.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"
#include "support/sample_account.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tw::test::iterate_until;
using tw::test::open;
using tw::test::save_as;
using tw::test::wait_for_dialog;

// A message with three attachments: a document, a program and one whose
// name tries to leave its folder.
std::string message_with_attachments() {
    // Writes one part from its opening boundary to the line end after its content. The closing
    // boundary is left to the caller, so parts can be put one after another.
    auto part = [](const std::string& name, const std::string& type, const std::string& body) {
        return "--b\r\nContent-Type: " + type + "; name=\"" + name +
               "\"\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_encode(body) + "\r\n";
    };
    // The commands count attachments from 0 and leave out the text part: report.pdf is 0,
    // setup.exe is 1 and ../../.profile is 2.
    return "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Files\r\nMessage-ID: <files@example.test>\r\n"
           "Date: Tue, 01 Sep 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n" +
           part("report.pdf", "application/pdf", "%PDF-1.4 report") +
           part("setup.exe", "application/octet-stream", "MZ program") +
           part("../../.profile", "text/plain", "echo owned") + "--b--\r\n";
}

// GTK hands over a string the caller must free, or null, which becomes an empty text here.
std::string current_name(GtkFileChooser* dialog) {
    gchar* name = gtk_file_chooser_get_current_name(dialog);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// Keeps the set-id and sticky bits along with the usual nine. A path that cannot be examined gives
// 0, just like a file without any permission.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty text.
std::string content_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Starts the client and waits for the main window's page before a test looks for dialogs or
// further windows. The user's own files live in files_, and what the client writes for itself goes
// below data_dir_.
class WindowFileCommands : public tw::test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        desktop_->setup_app();
        ASSERT_NE(desktop_->state(), nullptr);
        ASSERT_NE(wait_for_page_of("main"), nullptr);
        fs::create_directories(files_);
    }

    // The order follows the ids: the folder needs the account's, and the message needs both. The
    // lock is released on return, before a command looks the message up by the id given back.
    std::int64_t add_message() {
        auto db = desktop_->state()->db.lock();
        const auto account =
            store::db::upsert_account(*db, tw::test::sample_account_input("Work", "work@example.test"));
        const auto folder = store::db::create_local_folder(*db, account, "Keep", std::nullopt).id;
        const std::string raw = message_with_attachments();
        store::db::NewMessage row{.raw = raw, .account_id = account, .folder_id = folder, .seen = true};
        return store::db::insert_message(*db, data_dir_, row, content::parse_message_fields(raw, 0));
    }

    // The labels of the open windows that start with the prefix.
    std::set<std::string> windows_of(const std::string& prefix) const {
        // A set, so its size is the number of different labels.
        std::set<std::string> labels;
        for (const std::string& label : application_->window_labels()) {
            if (label.starts_with(prefix)) labels.insert(label);
        }
        return labels;
    }

    // The page address of a window, from its own file name on.
    std::string page_of(const std::string& label) {
        // A new window may not have an address yet, so this polls until there is one. Everything
        // before index.html is cut off to leave the name and the query; an address without it
        // comes back whole, so a failure shows it.
        std::string uri;
        iterate_until([&] {
            const gchar* loaded = webkit_web_view_get_uri(view(label));
            uri = loaded ? loaded : "";
            return !uri.empty();
        });
        const std::size_t at = uri.find("index.html");
        return at == std::string::npos ? uri : uri.substr(at);
    }

    // Each attachment has a folder of its own: message 5 with index 0 gives staging/open/5-0.
    // Files with the same name from different messages therefore never meet.
    fs::path open_folder(std::int64_t id, int index) const {
        return data_dir_ / "staging" / "open" / (std::to_string(id) + "-" + std::to_string(index));
    }

    // dir_ belongs to the base class and so exists before this is initialised. The folder itself
    // is made in SetUp.
    fs::path files_ = dir_.path() / "files";
};

// Seventeen values go in, numbered 0 to 16, which is one more than the stash holds. Value 0 has to
// give way while 1 and 16 can still be taken.
TEST_F(WindowFileCommands, TheStashHandsEachValueOverOnceAndKeepsTheNewestSixteen) {
    std::vector<std::string> keys;
    for (int n = 0; n < 17; ++n) {
        const json put = run("stash_put", {{"value", {{"draft", n}}}});
        ASSERT_TRUE(put.contains("ok") && put["ok"].is_string()) << put.dump();
        keys.push_back(put["ok"]);
    }
    // The form of a random version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
    // a or b.
    EXPECT_TRUE(std::regex_match(keys[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << keys[0];
    EXPECT_EQ(run("stash_take", {{"key", keys[0]}}), ok(nullptr)) << "the oldest made room for the seventeenth";
    EXPECT_EQ(run("stash_take", {{"key", keys[1]}}), ok({{"draft", 1}})) << "the others stay";
    EXPECT_EQ(run("stash_take", {{"key", keys[16]}}), ok({{"draft", 16}}));
    EXPECT_EQ(run("stash_take", {{"key", keys[16]}}), ok(nullptr)) << "a value is taken once";
    // Only the put is checked. Taking the value would answer null, which is also the answer for an
    // unknown key.
    EXPECT_EQ(run("stash_put", {{"value", nullptr}}).contains("ok"), true) << "null is a value";
    EXPECT_EQ(run("stash_take", {{"key", "no such key"}}), ok(nullptr));
}

// A value nested past the limit never reaches the stash: copying it there
// overflowed the command thread's stack.
TEST_F(WindowFileCommands, TheStashTakesValuesNestedToTheLimitAndNoDeeper) {
    // Writes the message as text, so that no deep json value has to be built and copied in the
    // test itself. Three levels give [[[]]].
    const auto put_message = [](std::size_t levels) {
        return R"({"cmd":"stash_put","args":{"value":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    const json put = run_message(put_message(shell::kMaxArgumentDepth));
    ASSERT_TRUE(put.contains("ok") && put["ok"].is_string()) << put.dump();
    // The empty array is the first level already, so the loop starts at 1 and adds one level fewer
    // than the limit.
    json expected = json::array();
    for (std::size_t i = 1; i < shell::kMaxArgumentDepth; ++i) expected = json::array({std::move(expected)});
    // dump puts the quotes around the key that the message needs.
    EXPECT_EQ(run_message(R"({"cmd":"stash_take","args":{"key":)" + put["ok"].dump() + "}}"), ok(expected));

    // One level too many shows that the limit is exact. A million shows that the refusal itself
    // does not walk down the nesting on the stack.
    for (const std::size_t levels : {shell::kMaxArgumentDepth + 1, std::size_t{1'000'000}}) {
        EXPECT_EQ(run_message(put_message(levels)), error(shell::kTooDeepText)) << levels;
    }
}

// What a window is to show travels in its page's query, so the address is compared in full, with
// the order of its parts.
TEST_F(WindowFileCommands, ComposeAndMessageWindowsOpenOnTheirQuery) {
    EXPECT_EQ(run("open_compose", {{"mode", "reply"}, {"id", 42}}), ok(nullptr));
    std::set<std::string> composers = windows_of("compose-");
    ASSERT_EQ(composers.size(), 1u);
    const std::string reply = *composers.begin();
    // The label is the prefix with ten more characters, which tell one composer from the next.
    EXPECT_EQ(reply.size(), std::string("compose-").size() + 10) << reply;
    EXPECT_EQ(page_of(reply), "index.html?view=compose&mode=reply&id=42");
    GtkWindow* frame = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view(reply))));
    EXPECT_STREQ(gtk_window_get_title(frame), "New message - Tanglewick");

    // A null id counts as no id, so the address below has no id part, and accountId appears there
    // as account.
    EXPECT_EQ(run("open_compose", {{"mode", "new"},
                                   {"id", nullptr},
                                   {"accountId", 7},
                                   {"to", "Ann B+C <ann+c@example.test>"},
                                   {"stash", "k-1"}}),
              ok(nullptr));
    composers = windows_of("compose-");
    ASSERT_EQ(composers.size(), 2u);
    // Leaves only the label of the composer just opened.
    composers.erase(reply);
    // The plus must be sent as %2B, since many readers of a query take a bare plus for a space.
    // The space becomes %20 and the angle brackets %3C and %3E, while @ stays as it is.
    EXPECT_EQ(page_of(*composers.begin()),
              "index.html?view=compose&mode=new&account=7&to=Ann%20B%2BC%20%3Cann%2Bc@example.test%3E&stash=k-1");

    EXPECT_EQ(run("open_message_window", {{"id", 9}}), ok(nullptr));
    EXPECT_EQ(run("open_message_window", {{"id", 9}}), ok(nullptr));
    const std::set<std::string> messages = windows_of("message-");
    ASSERT_EQ(messages.size(), 2u) << "the same message twice is two windows";
    for (const std::string& label : messages) EXPECT_EQ(page_of(label), "index.html?view=message&id=9");

    // A label that no window has is accepted silently, so a window that is already gone causes no
    // error. Of the two message windows, one is left after the next call.
    EXPECT_EQ(run("close_window", {{"label", "message-nothing"}}), ok(nullptr));
    EXPECT_EQ(run("close_window", {{"label", *messages.begin()}}), ok(nullptr));
    EXPECT_EQ(windows_of("message-").size(), 1u);
}

// Covers other schemes, spaces at the front and inside, a no-break space written as two UTF-8
// bytes, and the length limit.
TEST_F(WindowFileCommands, OnlyWebLinksReachTheBrowserExactlyAsWritten) {
    const std::string refused = "Only web links can be opened";
    // The start of the address is 21 characters long, so 8193 - 21 letters make it 8193 in all,
    // one too many. The one built further down has 8192 and passes.
    for (const std::string& url : {std::string("mailto:a@example.test"), std::string("javascript:alert(1)"),
                                   std::string("https://example.test/a b"), std::string("file:///etc/passwd"),
                                   std::string("https://example.test/\xc2\xa0"), std::string(" https://example.test/"),
                                   "https://example.test/" + std::string(8193 - 21, 'a')}) {
        EXPECT_EQ(run("open_external", {{"url", url}}), error(refused)) << url.substr(0, 40);
    }
    const std::string longest = "https://example.test/" + std::string(8192 - 21, 'a');
    // The scheme is recognised in capitals, but the address is handed on without being changed to
    // lower case.
    EXPECT_EQ(run("open_external", {{"url", "HTTPS://Example.test/Path?q=1"}}), ok(nullptr));
    EXPECT_EQ(run("open_external", {{"url", longest}}), ok(nullptr));
    // The recorder holds just these two, so none of the refused addresses reached the opener.
    EXPECT_EQ(opened_, (std::vector<std::string>{"HTTPS://Example.test/Path?q=1", longest}));

    // From here on the recorder fails with this text, which must come back as the command's own
    // error.
    opener_error_ = "No browser is set up";
    EXPECT_EQ(run("open_external", {{"url", "https://example.test/"}}), error("No browser is set up"));
}

TEST_F(WindowFileCommands, SavingAskedWhereAndWritesTheBytesOrAnswersFalse) {
    const std::int64_t id = add_message();
    // The answer waits for the dialog, so the command is only dispatched here and the test plays
    // the user before it reads the answer.
    auto saved = dispatch("save_attachment", {{"id", id}, {"index", 0}});
    GtkFileChooser* dialog = wait_for_dialog("Save attachment");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(current_name(dialog), "report.pdf");
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(dialog)) << "replacing a file is asked first";
    const fs::path target = files_ / "kept.pdf";
    std::ofstream(target) << "an older and longer file that the attachment replaces";
    save_as(dialog, target);
    EXPECT_EQ(answer_of(*saved), ok(true));
    // An exact match shows two things: the base64 was decoded, and nothing of the longer old file
    // is left after the new content.
    EXPECT_EQ(content_of(target), "%PDF-1.4 report");

    // A program is saved like any other file; a hidden name is not proposed.
    auto program = dispatch("save_attachment", {{"id", id}, {"index", 1}});
    dialog = wait_for_dialog("Save attachment");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(current_name(dialog), "setup.exe");
    save_as(dialog, files_ / "setup.exe");
    EXPECT_EQ(answer_of(*program), ok(true));
    // 0111 covers the execute bits of owner, group and others.
    EXPECT_EQ(mode_of(files_ / "setup.exe") & 0111, 0u) << "never executable";

    auto hidden = dispatch("save_attachment", {{"id", id}, {"index", 2}});
    dialog = wait_for_dialog("Save attachment");
    ASSERT_NE(dialog, nullptr);
    // The attachment is called ../../.profile. The test does not fix the name to be proposed, only
    // that it is not hidden and holds no separator.
    const std::string proposed = current_name(dialog);
    EXPECT_FALSE(proposed.starts_with(".")) << proposed;
    EXPECT_EQ(proposed.find('/'), std::string::npos) << proposed;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer_of(*hidden), ok(false));

    // Both errors come before any dialog, so run can wait for them. The message has no attachment
    // 9, and id + 1 belongs to no message.
    EXPECT_EQ(run("save_attachment", {{"id", id}, {"index", 9}}), error("Attachment not found"));
    EXPECT_EQ(run("save_attachment", {{"id", id + 1}, {"index", 0}}), error("That message is no longer available"));
}

// Opening differs from saving: a program is refused here although it could be saved, and the copy
// goes to a private folder that the user never chose.
TEST_F(WindowFileCommands, OpeningWritesAPrivateCopyForTheOpenerAndRefusesPrograms) {
    const std::int64_t id = add_message();
    EXPECT_EQ(run("open_attachment", {{"id", id}, {"index", 1}}),
              error("\"setup.exe\" is a program or script, which can harm your computer, so Tanglewick will not open "
                    "it. If you trust the sender, save it and open it yourself."));
    // The refusal comes before anything is written, so not even the folder for the copy exists.
    EXPECT_FALSE(fs::exists(open_folder(id, 1)));
    EXPECT_TRUE(opened_.empty());

    // Opened twice on purpose, to see below that the second copy takes the place of the first.
    EXPECT_EQ(run("open_attachment", {{"id", id}, {"index", 0}}), ok(nullptr));
    EXPECT_EQ(run("open_attachment", {{"id", id}, {"index", 0}}), ok(nullptr));
    const fs::path copy = open_folder(id, 0) / "report.pdf";
    EXPECT_EQ(opened_, (std::vector<std::string>(2, "file://" + copy.string())));
    EXPECT_EQ(content_of(copy), "%PDF-1.4 report");
    EXPECT_EQ(mode_of(copy), 0600u);
    // The folders above the copy are checked too, because one that is open to others would let
    // them see what has been opened.
    for (const fs::path& folder : {data_dir_ / "staging", data_dir_ / "staging" / "open", open_folder(id, 0)}) {
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(open_folder(id, 0)), fs::directory_iterator()), 1)
        << "the second opening replaced the first copy";

    // A name with separators stays inside the attachment's own folder.
    EXPECT_EQ(run("open_attachment", {{"id", id}, {"index", 2}}), ok(nullptr));
    ASSERT_EQ(opened_.size(), 3u);
    const fs::path odd = fs::path(opened_.back().substr(std::string("file://").size()));
    // The paths are compared as written, without resolving "..", so a name that still climbed out
    // of the folder would have another parent.
    EXPECT_EQ(odd.parent_path(), open_folder(id, 2)) << odd;
    EXPECT_TRUE(fs::is_regular_file(odd));
    // This is where the raw name would have led: two steps up from staging/open/<id>-2 is staging.
    EXPECT_FALSE(fs::exists(data_dir_ / "staging" / ".profile"));

    // The copy can be written, but a failing opener still has to show as the command's error.
    opener_error_ = "No application is set up for this file";
    EXPECT_EQ(run("open_attachment", {{"id", id}, {"index", 0}}), error("No application is set up for this file"));

    // Comes last, since closing ends the client that the commands above need.
    desktop_->close();
    EXPECT_FALSE(fs::exists(data_dir_ / "staging" / "open")) << "opened copies go at the end";
}

// The descriptions are the same for picked files and for file_info, but only picking makes a file
// attachable.
TEST_F(WindowFileCommands, PickedFilesAreDescribedAndBecomeAttachable) {
    const fs::path a = files_ / "a.txt";
    const fs::path b = files_ / "b.pdf";
    std::ofstream(a) << "12345";
    std::ofstream(b) << "1";
    auto picked = dispatch("pick_attachments", json::object());
    GtkFileChooser* dialog = wait_for_dialog("Attach files");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(dialog));
    // Both files of the folder, as a user selects them together.
    gtk_file_chooser_set_current_folder(dialog, files_.c_str());
    // The folder is listed asynchronously and select_all takes only what is listed so far, so it
    // is repeated until both files are selected.
    ASSERT_TRUE(iterate_until([&] {
        gtk_file_chooser_select_all(dialog);
        return tw::test::chosen_in(dialog) == std::vector<fs::path>{a, b};
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Size is in bytes, so "12345" gives 5, and the name is the path without its folder.
    EXPECT_EQ(answer_of(*picked), ok(json::array({{{"path", a.string()}, {"name", "a.txt"}, {"size", 5}},
                                                  {{"path", b.string()}, {"name", "b.pdf"}, {"size", 1}}})));
    EXPECT_TRUE(desktop_->state()->attachable.allowed(a));

    auto cancelled = dispatch("pick_attachments", json::object());
    dialog = wait_for_dialog("Attach files");
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Cancelling gives an empty list, so the caller can treat it like any other selection.
    EXPECT_EQ(answer_of(*cancelled), ok(json::array()));

    // Described only: a dropped file became attachable through its drop.
    const fs::path c = files_ / "c.txt";
    std::ofstream(c) << "xy";
    // Three paths go in and one description comes out: the missing file and the folder are left
    // out without an error.
    EXPECT_EQ(run("file_info", {{"paths", {(files_ / "gone.txt").string(), c.string(), files_.string()}}}),
              ok(json::array({{{"path", c.string()}, {"name", "c.txt"}, {"size", 2}}})));
    // If describing were enough, a page could make any path attachable just by asking about it.
    EXPECT_FALSE(desktop_->state()->attachable.allowed(c));
}

TEST_F(WindowFileCommands, APictureBecomesADataUrlAndOtherFilesAreRefused) {
    const fs::path picture = files_ / "DOT.PNG";
    // The hex escape ends before the P, which is not a hex digit, so four bytes are written.
    std::ofstream(picture, std::ios::binary) << "\x89PNG";
    auto picked = dispatch("pick_image", json::object());
    GtkFileChooser* dialog = wait_for_dialog("Insert picture");
    ASSERT_NE(dialog, nullptr);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(dialog);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Pictures");
    // The first field says which of the others are filled in; only the display name is, and the
    // filter must decide by that alone.
    GtkFileFilterInfo upper{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "DOT.PNG", nullptr};
    EXPECT_TRUE(gtk_file_filter_filter(filter, &upper)) << "the filter does not mind the case";
    open(dialog, {picture});
    EXPECT_EQ(answer_of(*picked), ok("data:image/png;base64," + base64_encode(std::string("\x89PNG"))));

    const fs::path notes = files_ / "notes.txt";
    std::ofstream(notes) << "not a picture";
    auto typed = dispatch("pick_image", json::object());
    dialog = wait_for_dialog("Insert picture");
    ASSERT_NE(dialog, nullptr);
    // The filter in the dialog only narrows what is listed and does not bind the command. With it
    // replaced, notes.txt can be chosen and the command itself has to refuse it.
    GtkFileFilter* every_file = gtk_file_filter_new();  // as if the name were typed by hand
    gtk_file_filter_add_pattern(every_file, "*");
    gtk_file_chooser_add_filter(dialog, every_file);
    gtk_file_chooser_set_filter(dialog, every_file);
    open(dialog, {notes});
    EXPECT_EQ(answer_of(*typed), error("That file is not a picture"));

    auto cancelled = dispatch("pick_image", json::object());
    dialog = wait_for_dialog("Insert picture");
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Cancelling answers null here, where save_attachment answers false and pick_attachments an
    // empty list.
    EXPECT_EQ(answer_of(*cancelled), ok(nullptr));
}

}  // namespace
}  // namespace tw::commands
