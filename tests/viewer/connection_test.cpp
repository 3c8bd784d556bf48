// The viewer's connection, forwarded and settings commands and its event
// watch against the real Host: the program's routes over a real store, the
// device tokens in a private keyring under the test service.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "page_call.h"
#include "recording_platform.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_program.h"
#include "remote/self_signed_certificate.h"
#include "service/service_fixture.h"
#include "store/secret_entries.h"
#include "stranger_server.h"
#include "tls_impostor.h"
#include "transport_texts.h"
#include "support/temp_dir.h"
#include "viewer/config_file.h"
#include "viewer/device_tokens.h"
#include "viewer/host_client.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {
namespace {

using namespace std::chrono_literals;

using test::changed_text;
using test::unreachable_text;
const std::string wrong_password_text = "That email address or password is not right";

// Runs a real Host and one or more viewers in the same process. Page commands go in through call
// and its relatives, the Host's side is checked through program_, and what the windows would
// receive is recorded by platform_. Accounts a and b and their messages come from the base
// fixture.
class ViewerHostTest : public test::TwoAccountsTest {
protected:
    // The order matters: the base fixture supplies the database and the accounts, the folder
    // variable must be set before any device token is touched so that the test service is used,
    // and the fingerprint exists only once the Host is serving.
    void SetUp() override {
        TwoAccountsTest::SetUp();
        ::setenv(kRemoteDirVariable, (viewer_dir_ / "remote").c_str(), 1);
        host_ = program_.start(data_dir(), db_path(), context);
        store::set_account_password(a, "right horse");
        store::set_account_password(b, "blue sky");
        port_ = test::serve_remote(*host_);
        fingerprint_ = program_.remote->running()->fingerprint;
        viewer_ = start_viewer();
    }

    // Sessions are cleared while the Host and the recording platform still exist, so that no watch
    // goes on knocking at a stopped Host. The folder variable is unset only after the viewers and
    // the Host are done.
    void TearDown() override {
        for (const auto& viewer : viewers_) clear_session(*viewer);  // their watches end
        store::delete_account_password(a);
        store::delete_account_password(b);
        program_.stop();
        host_.reset();
        ::unsetenv(kRemoteDirVariable);
        TwoAccountsTest::TearDown();
    }

    // The viewer as a (re)started program finds it: the same folder.
    std::shared_ptr<ViewerState> start_viewer() {
        const std::filesystem::path folder = viewer_dir_ / "remote";
        // Each viewer loads the record from the shared folder, and saving it at once puts it on
        // disk for the next one. viewer_ keeps pointing at the first viewer, so a test must pass a
        // later one to call_on or ok_on itself. The list lets TearDown end them all.
        viewers_.push_back(std::make_shared<ViewerState>(folder, viewer_dir_ / "cache", load_config_file(folder)));
        save_config(*viewers_.back());
        return viewers_.back();
    }

    // The Host program ends and starts again: its sessions are gone.
    void restart_host() {
        // The old program is fully gone before the new one opens the same data folder and
        // database. port_ and fingerprint_ are not read again: tests go on using the old values,
        // so the restarted Host has to serve at the same port with the same certificate.
        program_.stop();
        host_.reset();
        host_ = program_.start(data_dir(), db_path(), context);
    }

    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return call_on(viewer_, name, std::move(args));
    }
    // The answer is an object that holds either "ok" with the value or an error, which
    // test::error_text reads.
    nlohmann::json call_on(const std::shared_ptr<ViewerState>& viewer, const std::string& name,
                           nlohmann::json args = nlohmann::json::object()) {
        return test::page_call(viewer, platform_, name, std::move(args));
    }
    // The value of a call that must succeed.
    nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return ok_on(viewer_, name, std::move(args));
    }
    nlohmann::json ok_on(const std::shared_ptr<ViewerState>& viewer, const std::string& name,
                         nlohmann::json args = nlohmann::json::object()) {
        const nlohmann::json answer = call_on(viewer, name, std::move(args));
        // Tests for the key and not for its value, since a command may succeed with null, as
        // set_setting does. A failure is recorded with the full answer, but the test carries on
        // with null as the value.
        if (!answer.contains("ok")) {
            ADD_FAILURE() << name << ": " << answer.dump();
            return nullptr;
        }
        return answer["ok"];
    }

    // Sends the fingerprint read in SetUp, not the Host's present one. After the certificate is
    // renewed, this therefore still asks for the old pin.
    nlohmann::json login_args(const std::string& email, const std::string& password, bool remember) {
        return {{"host", "127.0.0.1"}, {"port", port_},          {"fingerprint", fingerprint_},
                {"email", email},      {"password", password}, {"remember", remember}};
    }
    nlohmann::json sign_in_a(bool remember) { return ok("connection_login", login_args("a@example.org", "right horse", remember)); }
    // Forwards a command to the Host through the viewer's "rpc" command, whereas call runs one of
    // the viewer's own commands. get_settings exists both ways and gives different answers.
    nlohmann::json rpc(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
        return call("rpc", {{"cmd", cmd}, {"args", std::move(args)}});
    }

    // Waits for the event after the first `from`; answers its index.
    std::size_t wait_for(const std::string& name, const nlohmann::json& payload, std::size_t from = 0) {
        // The payload must match exactly. Passing the index of an earlier event as `from` skips
        // what came before that event; passing events().size() skips everything recorded so far,
        // so an old event of the same kind cannot satisfy the wait.
        const std::optional<std::size_t> found = platform_.wait_for_event(
            [&](const test::EmittedEvent& event) { return event.name == name && event.payload == payload; }, from);
        // Throws because there is no index to return; GoogleTest reports the exception and ends
        // the test there.
        if (!found) throw std::runtime_error("no event " + name + " " + payload.dump());
        return *found;
    }
    std::size_t wait_for_status(const std::string& state, std::size_t from = 0) {
        return wait_for("remote-status", {{"state", state}}, from);
    }

    std::size_t host_sessions() { return program_.remote->sessions.size(); }

    test::TempDir viewer_dir_;
    test::RemoteProgram program_;
    std::shared_ptr<state::AppState> host_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
    // Declared before the viewers: members are destroyed in reverse order, so the platform
    // outlives the fixture's own references to them.
    test::RecordingPlatform platform_;
    std::vector<std::shared_ptr<ViewerState>> viewers_;
    std::shared_ptr<ViewerState> viewer_;
};

TEST_F(ViewerHostTest, AProbeShowsTheHostsFingerprintAndThePinOnceSignedIn) {
    // The blanks around the host are deliberate: the probe has to trim them to reach the address.
    const nlohmann::json probe = {{"host", " 127.0.0.1\t"}, {"port", port_}};
    EXPECT_EQ(ok("connection_probe", probe),
              (nlohmann::json{{"fingerprint", fingerprint_}, {"pinned", nullptr}, {"version", "0.1.0"}}));
    // Probing reads the Host's identity without opening a session, and "pinned" stays null until a
    // sign-in succeeds.
    EXPECT_EQ(host_sessions(), 0u);

    const nlohmann::json info = sign_in_a(false);
    EXPECT_EQ(info["connected"], true);
    EXPECT_EQ(info["accounts"], nlohmann::json::array({a}));
    EXPECT_EQ(info["host"], "127.0.0.1");
    EXPECT_EQ(info["port"], port_);
    EXPECT_EQ(info["fingerprint"], fingerprint_);
    EXPECT_EQ(info["remembered"], nlohmann::json::array());
    wait_for_status("connected");
    // The pin is kept from the sign-in even though remember was false, which only keeps the
    // address off the remembered list.
    EXPECT_EQ(ok("connection_probe", probe)["pinned"], fingerprint_);
}

// Whatever answers at an address that is not the Host of this version.
TEST_F(ViewerHostTest, AProbeTellsWhatElseAnsweredThere) {
    const test::TempDir files;
    std::filesystem::create_directory(files / "v1");
    // A certificate that is not the Host's. Nothing is pinned yet, so the probe gets past it and
    // judges by the content of the hello answer.
    const remote::CertificateAndKey stranger = remote::make_self_signed_certificate();
    const test::StrangerServer server(files.path(), test::certificate_pem(stranger.cert_der),
                                      test::private_key_pem(stranger.key_der.view()));
    struct Case {
        const char* hello;
        std::string error;
    };
    // The name is what marks a Host: without it, or with an array for an answer, it is something
    // else. With the name present, an api other than the number 1 means another version, and even
    // the text "1" counts as that. The version is shown only if it is text, so the number 5
    // becomes "?".
    const Case cases[] = {
        {R"({"api":1,"version":"0.1.0"})", "Something answered at that address, but it is not Tanglewick."},
        {R"(["Tanglewick"])", "Something answered at that address, but it is not Tanglewick."},
        {R"({"api":2,"name":"Tanglewick","version":"0.2.0"})",
         "The Host runs a different version of Tanglewick (0.2.0). Update both to the same version."},
        {R"({"api":"1","name":"Tanglewick","version":5})",
         "The Host runs a different version of Tanglewick (?). Update both to the same version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hello);
        // The temporary stream replaces the previous content and closes at the end of this
        // statement, so the file is complete before the probe asks for it.
        std::ofstream(files / "v1" / "hello") << c.hello;
        EXPECT_EQ(test::error_text(call("connection_probe", {{"host", "127.0.0.1"}, {"port", server.port()}})),
                  c.error);
    }
    // Nothing listens at a free port, so this is the plain unreachable case rather than a wrong
    // answer.
    EXPECT_EQ(test::error_text(call("connection_probe", {{"host", "127.0.0.1"}, {"port", test::free_port()}})),
              unreachable_text);
}

TEST_F(ViewerHostTest, ARememberedSignInResumesAfterARestart) {
    EXPECT_EQ(sign_in_a(true)["remembered"], nlohmann::json::array({"a@example.org"}));
    // The address is trimmed before it is compared, so the second sign-in adds no second entry to
    // the list and opens no second session.
    EXPECT_EQ(ok("connection_login", login_args(" a@example.org ", "right horse", true))["remembered"],
              nlohmann::json::array({"a@example.org"}))
        << "the same address once";
    EXPECT_EQ(host_sessions(), 1u);

    const auto restarted = start_viewer();
    // Loading a record with remembered addresses does not connect by itself; the page has to call
    // connection_resume.
    EXPECT_EQ(connection_info(*restarted)["connected"], false);
    const nlohmann::json resumed = ok_on(restarted, "connection_resume");
    EXPECT_EQ(resumed["connected"], true);
    EXPECT_EQ(resumed["accounts"], nlohmann::json::array({a}));
    // The first viewer's session is still open, and the resume added one of its own.
    EXPECT_EQ(host_sessions(), 2u);
    EXPECT_EQ(ok_on(restarted, "rpc", {{"cmd", "get_accounts"}, {"args", nlohmann::json::object()}}).size(), 1u);

    // The Host forgets this computer (signing out elsewhere with forget):
    // the next resume is refused and what was remembered goes.
    const HostSession session = *current_session(*restarted);
    // Ends the watches of both viewers first, so that none of them reacts to the logout and only
    // the explicit resume below is tested.
    for (const auto& viewer : viewers_) clear_session(*viewer);
    JsonRequest forget;
    forget.method = JsonRequest::Method::post;
    forget.url = session.base_url + "/v1/logout";
    forget.token = session.token;
    forget.body = nlohmann::ordered_json{{"forget", true}};
    forget.timeout = host_timeouts::logout;
    const JsonResult forgotten = session.client->send_json(forget);
    // The message after << is evaluated only when the check fails, which is why
    // std::get<HostError> cannot throw here on success.
    ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(forgotten)) << std::get<HostError>(forgotten).text();
    EXPECT_EQ(host_sessions(), 0u);

    // A refusal by the Host is final: the address leaves the list and its token leaves the
    // keyring. Compare the lock-out and the changed certificate in the tests below, where both the
    // error and the outcome differ.
    EXPECT_EQ(test::error_text(call_on(restarted, "connection_resume")), "signed-out");
    EXPECT_EQ(connection_info(*restarted)["remembered"], nlohmann::json::array());
    EXPECT_EQ(read_device_token("127.0.0.1", port_, "a@example.org"), std::nullopt);
    EXPECT_EQ(host_sessions(), 0u);
}

// Two resumes at once, as a page and a command that found the session
// gone may start them: the second takes up the session the first made.
TEST_F(ViewerHostTest, TwoResumesAtOnceSignInOnce) {
    sign_in_a(true);
    const auto restarted = start_viewer();
    std::future<nlohmann::json> first, second;
    {
        // Holding the turn makes both resumes queue up. Only when both are known to wait does the
        // block end and release them, so the overlap does not depend on timing.
        auto turn = restarted->connection_turns.take();
        first = test::start_page_call(restarted, platform_, "connection_resume");
        second = test::start_page_call(restarted, platform_, "connection_resume");
        ASSERT_TRUE(restarted->connection_turns.wait_until_waiting(2, 60s));
    }
    // The answers are collected outside the block: waiting for them while still holding the turn
    // would never end.
    EXPECT_EQ(test::answer_of(first)["ok"]["connected"], true);
    EXPECT_EQ(test::answer_of(second)["ok"]["connected"], true);
    // A count of 3 would mean that the second resume signed in again instead of taking up the
    // first one's session.
    EXPECT_EQ(host_sessions(), 2u) << "the sign-in's and one resume's";
}

TEST_F(ViewerHostTest, AWrongPasswordAndTheLockOut) {
    sign_in_a(true);
    // The five wrong tries still get the ordinary answer; the sixth attempt is turned away
    // although its password is right.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(test::error_text(call("connection_login", login_args("a@example.org", "guess", false))),
                  wrong_password_text);
    // The seconds left vary with the speed of the test, so any whole number from 1 up is accepted,
    // but not 0.
    const std::regex wait_text("Too many tries\\. Wait [1-9][0-9]* seconds and try again\\.");
    const std::string locked = test::error_text(call("connection_login", login_args("a@example.org", "right horse", false)));
    EXPECT_TRUE(std::regex_match(locked, wait_text)) << locked;

    // A resume from this address waits too, and keeps what is remembered.
    const std::string resume = test::error_text(call("connection_resume"));
    EXPECT_TRUE(std::regex_match(resume, wait_text)) << resume;
    const nlohmann::json info = connection_info(*viewer_);
    EXPECT_EQ(info["remembered"], nlohmann::json::array({"a@example.org"}));
    EXPECT_EQ(info["accounts"], nlohmann::json::array({a})) << "the open session stays";
    // The token must survive too, or the address would stay on the list with nothing left to
    // resume it with.
    EXPECT_TRUE(read_device_token("127.0.0.1", port_, "a@example.org"));
}

TEST_F(ViewerHostTest, ASecondAccountJoinsTheOpenSession) {
    sign_in_a(false);
    const std::size_t connected = wait_for_status("connected");
    // Taken once the watch is connected, to show below that the second sign-in does not replace
    // the session's watch.
    const std::uint64_t generation = viewer_->generation.current();

    const nlohmann::json info = ok("connection_login", login_args("b@example.org", "blue sky", false));
    EXPECT_EQ(info["accounts"], nlohmann::json::array({a, b}));
    EXPECT_EQ(host_sessions(), 1u) << "the session's token went with the sign-in";
    // The windows must reload their folders because an account was added; the null account_id
    // names no single account. Searching from the "connected" event leaves out anything recorded
    // earlier.
    wait_for("folders-changed", {{"account_id", nullptr}}, connected);
    EXPECT_EQ(viewer_->generation.current(), generation) << "the watch carries on";
    EXPECT_EQ(rpc("get_accounts")["ok"].size(), 2u);
}

TEST_F(ViewerHostTest, ForwardedCommandsStayInTheSessionsAccounts) {
    sign_in_a(false);
    const nlohmann::json accounts = rpc("get_accounts")["ok"];
    ASSERT_EQ(accounts.size(), 1u) << accounts.dump();
    EXPECT_EQ(accounts[0]["email"], "a@example.org");
    EXPECT_EQ(rpc("get_message", {{"id", msg_a}})["ok"]["subject"], "alpha");
    // The message exists, but it belongs to account b, which has not signed in to this session.
    EXPECT_EQ(test::error_text(rpc("get_message", {{"id", msg_b}})), "That is not available");
    EXPECT_EQ(test::error_text(rpc("not_a_command")), "Unknown request");

    // With the Host switched off: "lost", and the session kept for the next.
    const std::size_t before = platform_.events().size();
    remote::stop_remote_server(*program_.remote);
    EXPECT_EQ(test::error_text(rpc("get_accounts")), unreachable_text);
    wait_for_status("lost", before);
    // An unreachable Host is not a refusal, so the viewer keeps its session, unlike after a
    // restart of the Host.
    EXPECT_EQ(connection_info(*viewer_)["connected"], true);
}

// The Host program restarted: its sessions are gone. A remembered sign-in
// is renewed without the page noticing, once, though the watch and the
// command both found the session refused; without one, the viewer signs out.
TEST_F(ViewerHostTest, AfterTheHostRestartedTheNextCommandResumesOrSignsOut) {
    // Without remembering there is no device token to renew the session with, so the refusal ends
    // in "signed-out".
    sign_in_a(false);
    restart_host();
    EXPECT_EQ(test::error_text(rpc("get_accounts")), "signed-out");
    wait_for_status("signed-out");
    EXPECT_EQ(connection_info(*viewer_)["connected"], false);

    sign_in_a(true);
    restart_host();
    // Makes sure the restart emptied the sessions, so that the one counted below can only come
    // from the renewal. Two would mean that the watch and the command had each signed in.
    ASSERT_EQ(host_sessions(), 0u);
    EXPECT_EQ(rpc("get_accounts")["ok"].size(), 1u);
    EXPECT_EQ(host_sessions(), 1u);
    EXPECT_EQ(connection_info(*viewer_)["connected"], true);
}

TEST_F(ViewerHostTest, ARenewedCertificateIsRefusedBeforeAnythingIsSent) {
    sign_in_a(true);
    wait_for_status("connected");
    remote::renew_certificate(*host_);
    const std::string renewed = program_.remote->running()->fingerprint;
    // Without a different fingerprint the refusals below would prove nothing.
    ASSERT_NE(renewed, fingerprint_);
    // Renewing ends the Host's sessions, so any session counted later would have come from one of
    // the refused requests.
    ASSERT_EQ(host_sessions(), 0u);

    const std::size_t before = platform_.events().size();
    EXPECT_EQ(test::error_text(rpc("get_accounts")), changed_text);
    wait_for_status("lost", before);
    EXPECT_EQ(test::error_text(call("connection_resume")), changed_text);
    // The password is right, but the arguments still carry the old fingerprint, so the connection
    // is refused before the password is sent.
    EXPECT_EQ(test::error_text(call("connection_login", login_args("a@example.org", "right horse", true))),
              changed_text);
    EXPECT_EQ(host_sessions(), 0u) << "no sign-in reached the Host";
    // A changed certificate says nothing about the sign-in itself, so what is remembered is kept,
    // whereas a refusal by the Host removes it.
    EXPECT_EQ(connection_info(*viewer_)["remembered"], nlohmann::json::array({"a@example.org"}));

    // A probe still works against the new certificate and returns it beside the old pin, which
    // lets the page show both.
    const nlohmann::json probe = ok("connection_probe", {{"host", "127.0.0.1"}, {"port", port_}});
    EXPECT_EQ(probe["fingerprint"], renewed);
    EXPECT_EQ(probe["pinned"], fingerprint_);
}

// After the Host was probed and pinned, something else takes its address
// with a certificate of its own: every request of the viewer fails with the
// certificate-changed text, and not one byte of a request reaches it.
TEST_F(ViewerHostTest, AnImpostorAtTheHostsAddressGetsNothing) {
    sign_in_a(true);
    const std::size_t connected = wait_for_status("connected");
    // The Host has to let go of the port before the impostor can listen on it.
    remote::stop_remote_server(*program_.remote);
    wait_for_status("lost", connected);
    const test::TlsImpostor impostor(port_);
    EXPECT_EQ(test::error_text(rpc("get_accounts")), changed_text);
    EXPECT_EQ(test::error_text(call("connection_resume")), changed_text);
    EXPECT_EQ(test::error_text(call("connection_login", login_args("a@example.org", "right horse", true))),
              changed_text);
    // At least one connection for each of the three calls; the watch keeps trying on its own and
    // may add more, so the exact number is not fixed.
    EXPECT_GE(impostor.connections(), 3);
    // The viewer breaks off when it sees the certificate, so no handshake completes and no
    // request, password or token follows.
    EXPECT_EQ(impostor.handshakes(), 0);
    EXPECT_EQ(impostor.application_bytes(), 0u);
    EXPECT_EQ(connection_info(*viewer_)["remembered"], nlohmann::json::array({"a@example.org"}));
    clear_session(*viewer_);  // its watch stops knocking
}

TEST_F(ViewerHostTest, TheHostsMailEventsReachTheWindowsAndTheWatchReopens) {
    sign_in_a(false);
    const std::size_t connected = wait_for_status("connected");
    program_.events->send("mail-changed", {{"account_id", a}});
    // The text contains an é as two UTF-8 bytes, to show that text outside ASCII reaches the
    // windows unchanged.
    program_.events->send("sync-status", {{"account_id", a}, {"text", "caf\xC3\xA9"}});
    const std::size_t synced = wait_for("sync-status", {{"account_id", a}, {"text", "caf\xC3\xA9"}}, connected);
    // The lower index shows that events arrive in the order in which the Host sent them.
    EXPECT_LT(wait_for("mail-changed", {{"account_id", a}}, connected), synced);

    remote::stop_remote_server(*program_.remote);
    // Each wait starts from the index of the one before it, which proves the order lost,
    // connected, then the reloads.
    const std::size_t lost = wait_for_status("lost", synced);
    remote::start_remote_server(*host_);
    const std::size_t reopened = wait_for_status("connected", lost);
    // Events sent while the connection was down are not repeated, so after reopening the windows
    // are told to reload folders first and then mail, with no particular account named.
    const std::size_t folders = wait_for("folders-changed", {{"account_id", nullptr}}, reopened);
    EXPECT_GT(wait_for("mail-changed", {{"account_id", nullptr}}, reopened), folders);

    // Shows that the reopened watch delivers new events and not only the reload notices.
    program_.events->send("new-mail", {{"account_id", a}, {"count", 1}});
    wait_for("new-mail", {{"account_id", a}, {"count", 1}}, reopened);
}

TEST_F(ViewerHostTest, DisconnectingForgetsThisComputerEvenWithTheHostOff) {
    sign_in_a(true);
    const nlohmann::json info = ok("connection_disconnect");
    EXPECT_EQ(info["connected"], false);
    EXPECT_EQ(info["accounts"], nlohmann::json::array());
    EXPECT_EQ(info["remembered"], nlohmann::json::array());
    // Disconnecting removes the sign-in but not the pin, so a changed certificate would still be
    // noticed at the next probe.
    EXPECT_EQ(info["fingerprint"], fingerprint_) << "a later probe shows the pin";
    wait_for_status("signed-out");
    EXPECT_EQ(host_sessions(), 0u);
    EXPECT_EQ(read_device_token("127.0.0.1", port_, "a@example.org"), std::nullopt);

    sign_in_a(true);
    // The first disconnect already left a "signed-out" event; counting from here makes the wait
    // below need a second one.
    const std::size_t before = platform_.events().size();
    remote::stop_remote_server(*program_.remote);
    const nlohmann::json off = ok("connection_disconnect");
    EXPECT_EQ(off["connected"], false);
    EXPECT_EQ(off["remembered"], nlohmann::json::array());
    wait_for_status("signed-out", before);
    // With the list empty the viewer answers by itself. Had it tried the stopped Host, the
    // unreachable text would have come back.
    EXPECT_EQ(test::error_text(call("connection_resume")), "not-remembered");
}

TEST_F(ViewerHostTest, SettingsAreSplitBetweenThisComputerAndTheHost) {
    sign_in_a(false);
    // Reads the file anew at each call, so it shows what was saved and not what the viewer holds
    // in memory.
    const auto stored_layout = [&] { return nlohmann::json::parse(std::ifstream(config_path(viewer_->data_dir)))["layout"]; };
    // The Host refuses the view keys from a viewer: kept here, never sent.
    EXPECT_EQ(call("set_setting", {{"key", "layout"}, {"value", "side"}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call("set_setting", {{"key", "block_remote"}, {"value", "1"}}), (nlohmann::json{{"ok", nullptr}}));
    // Only the view key was stored here; block_remote went to the Host, as the next check shows.
    EXPECT_EQ(stored_layout(), (nlohmann::json{{"layout", "side"}}));
    EXPECT_EQ(rpc("get_settings")["ok"]["block_remote"], "1");
    EXPECT_FALSE(rpc("get_settings")["ok"].contains("layout"));

    EXPECT_EQ(test::error_text(call("set_setting", {{"key", "archive_local_" + std::to_string(a)}, {"value", "1"}})),
              "That setting cannot be changed");
    // A value of 100001 characters is passed on, and the Host's refusal has to reach the page
    // instead of a false success.
    EXPECT_NE(call("set_setting", {{"key", "remote_senders"}, {"value", std::string(100001, 'x')}}),
              (nlohmann::json{{"ok", nullptr}}))
        << "the Host measures what it keeps";

    // Written straight into the record, because set_setting would send this key to the Host. It
    // creates a key that both sides hold with different values, "0" here and "1" there.
    viewer_->config.lock()->layout["block_remote"] = "0";
    // Starts from the Host's own answer and lays this computer's values over it, so the test need
    // not list the Host's other settings.
    nlohmann::json expected = rpc("get_settings")["ok"];
    expected.update({{"block_remote", "0"}, {"layout", "side"}});  // this computer's values win
    EXPECT_EQ(ok("get_settings"), expected);

    remote::stop_remote_server(*program_.remote);
    // With the Host off, get_settings still succeeds and returns just this computer's values.
    EXPECT_EQ(ok("get_settings"), (nlohmann::json{{"block_remote", "0"}, {"layout", "side"}}));
}

}  // namespace
}  // namespace tw::viewer
