// A viewer writes mail through the command channel against the test Dovecot
// server and the SMTP sink: a forward prepared for its session is sent with
// its attachment without uploading it again, after it was saved as a
// draft, and over TLS another viewer's session cannot send it; an account
// outside the session sends nothing.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "remote/remote_rpc.h"
#include "remote_program.h"
#include "service/account_operations.h"
#include "service/mail_account_fixture.h"

namespace tw::remote {
namespace {

class RemoteMail : public tw::test::MailAccountTest {
protected:
    void SetUp() override {
        MailAccountTest::SetUp();
        sync::WorkerSettings settings;
        settings.connect = options;
        state_ = program.start(data_dir(), db_path(), context, settings);
        marker = "r" + std::to_string(getpid()) + "x" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        account = service::save_account(state(), std::nullopt, input()).id;
        stop_workers();
        pass(account, sync::SyncRequest::Full);
        const std::string raw =
            "From: Ann <ann@example.test>\r\nTo: " + server->user() + "\r\nSubject: report " + marker +
            "\r\nMessage-ID: <report-" + marker + "@example.test>\r\nDate: Mon, 7 Oct 2024 10:00:00 +0000\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\n"
            "Content-Type: text/plain\r\n\r\nsee attached\r\n--b1\r\n"
            "Content-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\n"
            "notes of " + marker + "\r\n--b1--\r\n";
        report = store_local(account, folder_id(account, "INBOX"), raw);
        caller = {{account}, {}, "00112233aabbccdd"};
    }

    void TearDown() override {
        program.stop();
        MailAccountTest::TearDown();
    }

    // The command's answer; fails the test on an error text.
    RpcAnswer run(const std::string& command, const nlohmann::json& args) {
        RpcOutcome outcome = remote_rpc(state(), caller, command, args);
        if (const auto* text = std::get_if<std::string>(&outcome)) ADD_FAILURE() << command << ": " << *text;
        return std::get<RpcAnswer>(std::move(outcome));
    }

    // One phase of files_wire.py.
    test::ScriptRun files_phase(std::uint16_t port, const std::string& phase) {
        return test::run_wire_script("files_wire.py", std::to_string(port) + " '" + server->user() + "' '" +
                                                          server->password() + "' " + std::to_string(report) + " '" +
                                                          data_dir().string() + "' " + marker + " " + phase);
    }

    std::string marker;
    std::int64_t account = 0;
    std::int64_t report = 0;
    RemoteCaller caller;
    test::RemoteProgram program;
};

TEST_F(RemoteMail, AForwardPreparedForTheSessionIsSavedThenSentWithItsAttachment) {
    const RpcAnswer prepared = run("compose_prepare", {{"mode", "forward"}, {"id", report}});
    ASSERT_EQ(prepared.attachable.size(), 1u);
    caller.attachable.insert(prepared.attachable.begin(), prepared.attachable.end());
    nlohmann::json draft = nlohmann::json::parse(prepared.value);
    draft["to"] = "Bob <bob@example.test>";

    const RpcAnswer saved = run("save_draft", {{"draft", draft}});
    draft["draft_id"] = std::stoll(saved.value);
    EXPECT_EQ(store::db::query_one(db(), "SELECT count(*) FROM messages WHERE id = ?1 AND draft = 1",
                                   {std::stoll(saved.value)}, store::db::read_integer, store::db::Caching::once),
              1);

    EXPECT_EQ(run("send_message", {{"draft", draft}}).value, "null");
    const auto received = delivered(marker);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json({"bob@example.test"}));
    const std::string bytes = *tw::test::sink_record_bytes(received[0]);
    EXPECT_NE(bytes.find("notes.txt"), std::string::npos);
    EXPECT_NE(bytes.find("Subject: Fwd: report " + marker), std::string::npos);
}

TEST_F(RemoteMail, NothingIsSentForAnotherAccountOrAnotherSessionsFile) {
    const RpcAnswer prepared = run("compose_prepare", {{"mode", "forward"}, {"id", report}});
    nlohmann::json draft = nlohmann::json::parse(prepared.value);
    draft["to"] = "bob@example.test";
    // This session was never given the staged file.
    EXPECT_EQ(std::get<std::string>(remote_rpc(state(), caller, "send_message", {{"draft", draft}})),
              "notes.txt can no longer be attached. Remove it and attach it again.");
    caller.accounts = {account + 1};
    caller.attachable.insert(prepared.attachable.begin(), prepared.attachable.end());
    EXPECT_EQ(std::get<std::string>(remote_rpc(state(), caller, "send_message", {{"draft", draft}})),
              "That is not available");
    EXPECT_TRUE(delivered(marker).empty());
}

// Over TLS (mail_wire.py): a forward one viewer prepared is refused to
// another viewer's session and sent by its own.
TEST_F(RemoteMail, AViewerSendsAForwardItPreparedOverTheRouteAndAnotherViewerCannot) {
    const std::uint16_t port = test::serve_remote(*state_);
    const test::ScriptRun run =
        test::run_wire_script("mail_wire.py", std::to_string(port) + " '" + server->user() + "' '" +
                                                  server->password() + "' " + std::to_string(report));
    EXPECT_TRUE(run.all_ok()) << run.output;
    const auto received = delivered(marker);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json({"bob@example.test"}));
    const std::string bytes = *tw::test::sink_record_bytes(received[0]);
    EXPECT_NE(bytes.find("notes.txt"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Subject: Fwd: report " + marker), std::string::npos);
}

// Over TLS (files_wire.py): the attachment comes down with its name, files
// go up sealed into folders of their own whatever their names, a cut-off
// upload leaves nothing, and an uploaded file sent in a draft reaches the
// sink whole.
TEST_F(RemoteMail, AViewerDownloadsAttachmentsAndItsUploadedFileIsSent) {
    const std::uint16_t port = test::serve_remote(*state_);
    const test::ScriptRun run = files_phase(port, "files");
    EXPECT_TRUE(run.all_ok()) << run.output;
    const auto received = delivered(marker);
    ASSERT_EQ(received.size(), 1u);
    const std::string bytes = *tw::test::sink_record_bytes(received[0]);
    const std::string payload = std::string("\x00\x01\xfe\xff upload ", 12) + marker;
    EXPECT_NE(bytes.find("data.bin"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(base64_encode(payload)), std::string::npos) << bytes;
}

// Over TLS: a session's uploads sum to exactly 1 GiB, an empty one still
// fits, one byte more is refused, and logout takes the session's folder.
TEST_F(RemoteMail, ASessionUploadsOneGibibyteAndNotOneByteMore) {
    const std::uint16_t port = test::serve_remote(*state_);
    const test::ScriptRun run = files_phase(port, "total");
    EXPECT_TRUE(run.all_ok()) << run.output;
}

}  // namespace
}  // namespace tw::remote
