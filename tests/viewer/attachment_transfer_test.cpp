// The viewer's attachment commands against the real Host (the program's
// routes over a real store, the test Dovecot server and the SMTP sink):
// attachments of a stored message come down to be opened or saved, files
// go up, and an uploaded file attached to a draft reaches the sink whole.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "recording_platform.h"
#include "remote/remote_program.h"
#include "service/account_operations.h"
#include "service/mail_account_fixture.h"
#include "support/temp_dir.h"
#include "viewer/base_url.h"
#include "viewer/host_client.h"
#include "viewer/window_events.h"
#include "page_call.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty string, so
// a comparison with real content fails instead of throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mask drops the file type and keeps the permission bits. A missing path gives 0, which
// matches none of the modes expected below.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A message whose one attachment, `name`, holds `body`.
std::string with_attachment(const std::string& marker, const std::string& name, const std::string& body) {
    // The attachment's name is part of the Message-ID, so two messages with the same marker still
    // have different ids. The body is base64 on a single line, which suits the short contents used
    // here.
    return "From: Ann <ann@example.test>\r\nTo: tess@example.test\r\nSubject: files " + marker +
           "\r\nMessage-ID: <" + name + "-" + marker + "@example.test>\r\nDate: Mon, 7 Oct 2024 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\n"
           "Content-Type: text/plain\r\n\r\nsee attached\r\n--b1\r\n"
           "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n"
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64_encode(body) + "\r\n--b1--\r\n";
}

nlohmann::json ok(const nlohmann::json& value) { return {{"ok", value}}; }
nlohmann::json error(const std::string& text) { return {{"error", text}}; }

// Each test gets its own Host program, with an account and two stored messages, and a viewer state
// already signed in to it. Commands go through call(), which acts as the page of window
// "compose-1"; what the platform was asked to show or open is read back from platform_.
class AttachmentTransfer : public test::MailAccountTest {
protected:
    // The order matters: the base fixture supplies the connection options and context, the program
    // must run before an account can be saved in it, and the full pass comes before INBOX is
    // looked up for the two messages. Signing in is last because it needs the served port, the
    // fingerprint and the account's id.
    void SetUp() override {
        MailAccountTest::SetUp();
        sync::WorkerSettings settings;
        settings.connect = options;
        state_ = program_.start(data_dir(), db_path(), context, settings);
        // Process id and clock ticks make the marker differ from run to run, so delivered(marker_)
        // finds this run's mail and not what an earlier one left.
        marker_ = "v" + std::to_string(getpid()) + "x" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        account_ = service::save_account(state(), std::nullopt, input()).id;
        stop_workers();
        pass(account_, sync::SyncRequest::Full);
        report_ = store_local(account_, folder_id(account_, "INBOX"), with_attachment(marker_, "notes.txt", notes_));
        program_file_ = store_local(account_, folder_id(account_, "INBOX"), with_attachment(marker_, "setup.exe", "MZ"));
        const std::uint16_t port = test::serve_remote(*state_);
        sign_in(base_url("127.0.0.1", port), program_.remote->running()->fingerprint);
    }

    // The program goes first, since it was started on the base fixture's data directory and
    // context.
    void TearDown() override {
        program_.stop();
        MailAccountTest::TearDown();
    }

    // Signs in with a pinned client and puts the session into the viewer's
    // state, as connecting does.
    void sign_in(const std::string& url, const std::string& fingerprint) {
        JsonRequest login;
        login.method = JsonRequest::Method::post;
        login.url = url + "/v1/login";
        login.timeout = host_timeouts::login;
        login.body = {{"email", server->user()},
                      {"password", server->password()},
                      {"device_id", "0b6c5f0e-52b8-4a7e-9a57-2a1f6d4e8c11"},
                      {"device_name", "test computer"},
                      {"remember", false}};
        // The same client is put into the session, so requests made through the session are held
        // to the fingerprint used for the login.
        const auto client = pinned_client(fingerprint);
        const JsonResult reply = client->send_json(login);
        // A failed ASSERT returns only from sign_in(), but as it is a fatal failure during SetUp,
        // gtest does not run the test body. The HostError is read only when the check fails.
        ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(reply)) << std::get<HostError>(reply).text();
        const std::string token = std::get<nlohmann::ordered_json>(reply).at("token");
        *viewer_->session.lock() = HostSession{url, token, {account_}, client};
    }

    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return test::page_call(viewer_, platform_, name, std::move(args), "compose-1");
    }
    // Index 0 is the default because the stored messages have one attachment each; other values
    // ask for one that does not exist.
    nlohmann::json attachment(const std::string& name, std::int64_t id, std::uint64_t index = 0) {
        return call(name, {{"id", id}, {"index", index}});
    }
    // file_info passes over paths that were never dropped, so a test that uploads through it must
    // call this first. Files chosen in the pick_attachments dialog need no drop.
    void drop(std::vector<fs::path> paths) {
        shell::WindowEvent event = shell::WindowEvent::of(shell::WindowEvent::Kind::files_dropped, "compose-1");
        event.paths = std::move(paths);
        viewer_window_event(*viewer_, event);
    }
    // The files the Host keeps for the viewer's session.
    std::size_t staged_files() {
        // Files are counted at any depth below the staging directory. Until that directory exists
        // the count is 0; iterating over it then would throw.
        std::size_t count = 0;
        const fs::path staging = data_dir() / "staging" / "remote";
        if (!fs::exists(staging)) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(staging)) count += entry.is_regular_file();
        return count;
    }

    // The length is given because the text holds a NUL: without it the string would end after
    // "notes". The 19 bytes are 5 letters, the three bytes 00, 01 and FE, and 11 characters of
    // text, so a transfer that treats content as text would show.
    const std::string notes_ = std::string("notes\0\x01\xfe of the day", 19);
    std::string marker_;
    std::int64_t account_ = 0;
    std::int64_t report_ = 0;
    std::int64_t program_file_ = 0;
    test::RemoteProgram program_;
    test::TempDir local_;
    test::RecordingPlatform platform_;
    std::shared_ptr<ViewerState> viewer_ = std::make_shared<ViewerState>(
        local_ / "remote", local_ / "cache", LoadedConfig{new_config(), std::nullopt});
};

TEST_F(AttachmentTransfer, AnAttachmentIsOpenedFromTheCacheAndSavedWhereTheUserChose) {
    EXPECT_EQ(attachment("open_attachment", report_), ok(nullptr));
    // The cache directory is named after message id and attachment index, which keeps attachments
    // of the same name from different messages apart.
    const fs::path opened = local_ / "cache" / (std::to_string(report_) + "-0") / "notes.txt";
    EXPECT_EQ(platform_.opened(), std::vector<fs::path>{opened});
    EXPECT_EQ(read_file(opened), notes_);
    // Only the owner may read the copy or enter its directory.
    EXPECT_EQ(mode_of(opened), 0600u);
    EXPECT_EQ(mode_of(opened.parent_path()), 0700u);
    EXPECT_EQ(attachment("open_attachment", report_), ok(nullptr)) << "opened again over its earlier copy";
    EXPECT_EQ(read_file(opened), notes_);

    // At 41 characters this is longer than the 19-byte attachment, so a save that overwrote
    // without truncating would leave a tail behind.
    std::ofstream(local_ / "saved.txt") << "an older file, longer than the attachment";
    platform_.answer_next_dialog({local_ / "saved.txt"});
    EXPECT_EQ(attachment("save_attachment", report_), ok(true));
    EXPECT_EQ(read_file(local_ / "saved.txt"), notes_);
    ASSERT_EQ(platform_.dialogs().size(), 1u);
    EXPECT_EQ(platform_.dialogs()[0].title, "Save attachment");
    EXPECT_EQ(platform_.dialogs()[0].suggested_name, "notes.txt");
    EXPECT_EQ(platform_.dialogs()[0].parent, "compose-1");

    // The dialog comes only once the download is whole.
    EXPECT_EQ(attachment("save_attachment", report_), ok(false));
    // The queued answer was used up by the first save, so the second dialog counted as cancelled
    // and the command answered false.
    EXPECT_EQ(platform_.dialogs().size(), 2u);
    // Index 7 fails at the Host, and the dialog count stays at two: the user is not asked for a
    // place when there is nothing to save.
    EXPECT_EQ(attachment("save_attachment", report_, 7), error("Attachment not found"));
    EXPECT_EQ(platform_.dialogs().size(), 2u);
}

TEST_F(AttachmentTransfer, AProgramIsSavedButNeverOpened) {
    EXPECT_EQ(attachment("open_attachment", program_file_),
              error("\"setup.exe\" is a program or script, which can harm your computer, so Tanglewick will not "
                    "open it. If you trust the sender, save it and open it yourself."));
    EXPECT_TRUE(platform_.opened().empty());
    // The refusal leaves no copy in the cache either.
    EXPECT_FALSE(fs::exists(local_ / "cache" / (std::to_string(program_file_) + "-0")));

    platform_.answer_next_dialog({local_ / "setup.exe"});
    EXPECT_EQ(attachment("save_attachment", program_file_), ok(true));
    EXPECT_EQ(read_file(local_ / "setup.exe"), "MZ");
}

TEST_F(AttachmentTransfer, TheHostsRefusalsAreAnswered) {
    // A missing attachment and a missing message get different texts, so the user can tell which
    // is gone.
    EXPECT_EQ(attachment("open_attachment", report_, 9), error("Attachment not found"));
    EXPECT_EQ(attachment("open_attachment", report_ + 1000), error("That message is no longer available"));
    // The session is still there but its token is unknown to the Host, and the page gets the same
    // "signed-out" as with no session. This comes last because the stale token stays in the state.
    viewer_->session.lock()->value().token = "stale";
    EXPECT_EQ(attachment("open_attachment", report_), error("signed-out"));
    EXPECT_TRUE(platform_.opened().empty());
}

TEST_F(AttachmentTransfer, DroppedFilesGoUpInAnyFormOfTheirPath) {
    const fs::path file = local_ / "a b@c.txt";
    std::ofstream(file, std::ios::binary) << "dropped bytes";
    fs::create_symlink(file, local_ / "link");
    // Only the file itself is dropped, not the link; the link is accepted below because it
    // resolves to the same canonical path.
    drop({file});
    EXPECT_EQ(call("file_info", {{"paths", {(local_ / "elsewhere.txt").string()}}}), ok(nlohmann::json::array()));
    EXPECT_EQ(staged_files(), 0u);

    ASSERT_EQ(::chdir(local_.path().c_str()), 0);
    const nlohmann::json reply = call("file_info", {{"paths", {"link", "./a b@c.txt", (local_ / "link").string()}}});
    ASSERT_TRUE(reply.contains("ok")) << reply;
    // Three forms of one path give three entries: the answer has one for each path asked, without
    // merging.
    ASSERT_EQ(reply["ok"].size(), 3u);
    for (const nlohmann::json& kept : reply["ok"]) {
        // The name is that of the resolved file, even where "link" was asked for, and the space
        // and "@" in it arrive unchanged. The size is the 13 bytes of "dropped bytes".
        EXPECT_EQ(kept["name"], "a b@c.txt");
        EXPECT_EQ(kept["size"], 13);
        EXPECT_TRUE(fs::is_regular_file(kept["path"].get<std::string>())) << "kept sealed by the Host";
    }
}

TEST_F(AttachmentTransfer, UploadsStopAtTheFirstFileThatCannotGo) {
    const fs::path limit = local_ / "limit.bin";
    const fs::path over = local_ / "over.bin";
    std::ofstream(limit).close();
    std::ofstream(over).close();
    // Exactly at the limit, 50 * 1024 * 1024 bytes, and so still accepted; over.bin has one byte
    // more.
    fs::resize_file(limit, 52428800);
    fs::resize_file(over, 52428801);
    std::ofstream(local_ / "first.txt") << "first";
    std::ofstream(local_ / "third.txt") << "third";

    platform_.answer_next_dialog({limit});
    const nlohmann::json whole = call("pick_attachments");
    ASSERT_TRUE(whole.contains("ok")) << whole;
    EXPECT_EQ(whole["ok"][0]["size"], 52428800);
    EXPECT_EQ(staged_files(), 1u);

    // The files go up in the order chosen: first.txt is sent, over.bin is refused, and third.txt
    // is not tried. The whole call answers with the error, yet first.txt stays staged, which makes
    // 1 + 1 = 2 files.
    platform_.answer_next_dialog({local_ / "first.txt", over, local_ / "third.txt"});
    EXPECT_EQ(call("pick_attachments"), error("over.bin is larger than 50 MB, which is too big to attach"));
    EXPECT_EQ(staged_files(), 2u) << "only the first was sent";
}

TEST_F(AttachmentTransfer, AnUploadedFileIsSentWithTheDraft) {
    // Again an explicit length for the leading NUL: 4 raw bytes and 15 characters make 19, and the
    // marker follows.
    const std::string payload = std::string("\x00\x01\xfe\xff viewer upload ", 19) + marker_;
    std::ofstream(local_ / "data.bin", std::ios::binary) << payload;
    drop({local_ / "data.bin"});
    const nlohmann::json uploaded = call("file_info", {{"paths", {(local_ / "data.bin").string()}}});
    ASSERT_TRUE(uploaded.contains("ok")) << uploaded;

    // The draft is posted straight to the Host with the viewer's own token and client, because the
    // uploaded file belongs to that session.
    const HostSession session = *current_session(*viewer_);
    JsonRequest send;
    send.method = JsonRequest::Method::post;
    send.url = session.base_url + "/v1/rpc/send_message";
    send.token = session.token;
    send.timeout = host_timeouts::rpc;
    // The attachments entry is the answer of file_info passed on unchanged, so the paths in it are
    // those the Host gave and not local ones.
    const nlohmann::ordered_json draft = {{"account_id", account_},
                                          {"to", "Bob <bob@example.test>"},
                                          {"cc", ""},
                                          {"bcc", ""},
                                          {"subject", "up " + marker_},
                                          {"html", "<p>see the file</p>"},
                                          {"attachments", uploaded["ok"]}};
    send.body = nlohmann::ordered_json::object({{"draft", draft}});
    const JsonResult sent = session.client->send_json(send);
    ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(sent)) << std::get<HostError>(sent).text();
    const auto received = delivered(marker_);
    ASSERT_EQ(received.size(), 1u);
    const std::string bytes = *test::sink_record_bytes(received[0]);
    EXPECT_NE(bytes.find("data.bin"), std::string::npos) << bytes;
    // A MIME base64 line holds at most 76 characters, which is 57 bytes. The payload is 19 bytes
    // plus the marker and stays below that, so it can be searched for in one piece; a longer one
    // could be wrapped and missed.
    EXPECT_NE(bytes.find(base64_encode(payload)), std::string::npos) << bytes;
}

}  // namespace
}  // namespace tw::viewer
