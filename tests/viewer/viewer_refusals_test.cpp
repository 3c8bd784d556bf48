// What the viewer's connection, forwarded and settings commands settle on
// this computer, with no Host: the refusals made before any request, and
// the view settings kept in remote.json.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "page_call.h"
#include "recording_platform.h"
#include "remote/tls_probe.h"
#include "support/temp_dir.h"
#include "viewer/config_file.h"
#include "viewer/host_client.h"
#include "viewer/host_verifier.h"

namespace tw::viewer {
namespace {

// Has the length the login accepts; the cases below show 78 and 80 characters being refused.
const std::string fingerprint_79(79, 'A');

class ViewerRefusals : public ::testing::Test {
protected:
    // Ends any session a test left open while the state and the platform still exist.
    void TearDown() override { clear_session(*state_); }

    nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return test::page_call(state_, platform_, name, std::move(args));
    }

    // A session whose Host is a port nobody listens on: any request made
    // fails with the cannot-be-reached text and reports "lost".
    void sign_in_to_nobody() {
        // Puts the session in place directly, so no login has to reach a Host first.
        replace_session(*state_, HostSession{"https://127.0.0.1:" + std::to_string(test::free_port()), "t", {1},
                                             pinned_client(fingerprint_79)});
    }

    // Looks through all the events the platform holds, so a "lost" from any earlier request in the
    // test counts. A check that nothing was lost must therefore come before the first request that
    // is meant to fail.
    bool lost_reported() {
        for (const test::EmittedEvent& event : platform_.events())
            if (event.name == "remote-status" && event.payload["state"] == "lost") return true;
        return false;
    }

    test::TempDir dir_;
    test::RecordingPlatform platform_;
    std::shared_ptr<ViewerState> state_ =
        std::make_shared<ViewerState>(dir_ / "remote", dir_ / "cache", LoadedConfig{new_config(), std::nullopt});
};

TEST_F(ViewerRefusals, ConnectionArgumentsAreCheckedBeforeAnyRequest) {
    const std::string address_text = "Enter the address shown in Tanglewick's Settings on the Host, like 192.168.1.20";
    const std::string check_text = "Check the Host's address first";
    const nlohmann::json login = {{"host", "127.0.0.1"}, {"port", 47900}, {"fingerprint", fingerprint_79},
                                  {"email", "a@example.org"}, {"password", "p"}, {"remember", false}};
    // Copies the full set of login arguments and replaces one field, so each refusal can be put
    // down to that field alone.
    const auto login_with = [&](const char* key, nlohmann::json value) {
        nlohmann::json args = login;
        args[key] = std::move(value);
        return args;
    };
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string error;
    };
    // The probe cases cover port 0, a blank host, a space inside the host and a host of 254
    // characters. The login answers bad values with a different text that sends the user back to
    // the address check. The last two fail for lack of state: nobody is remembered, and there is
    // no session.
    const Case cases[] = {
        {"connection_probe", {{"host", "127.0.0.1"}, {"port", 0}}, address_text},
        {"connection_probe", {{"host", "  "}, {"port", 47900}}, address_text},
        {"connection_probe", {{"host", "my host"}, {"port", 47900}}, address_text},
        {"connection_probe", {{"host", std::string(254, 'a')}, {"port", 47900}}, address_text},
        {"connection_login", login_with("port", 0), check_text},
        {"connection_login", login_with("host", "a/b"), check_text},
        {"connection_login", login_with("fingerprint", std::string(78, 'A')), check_text},
        {"connection_login", login_with("fingerprint", std::string(80, 'A')), check_text},
        {"connection_resume", nlohmann::json::object(), "not-remembered"},
        {"rpc", {{"cmd", "get_accounts"}, {"args", nlohmann::json::object()}}, "signed-out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.dump().substr(0, 120));
        EXPECT_EQ(test::error_text(call(c.name, c.args)), c.error);
    }
    // A request that failed would have reported a status, so an empty list shows that the
    // arguments were refused first.
    EXPECT_TRUE(platform_.events().empty()) << "no request, no status";
    EXPECT_EQ(connection_info(*state_)["connected"], false);
}

// Only a name that could be a command goes into the request's path.
TEST_F(ViewerRefusals, ACommandNameOutsideTheRuleIsRefusedWithoutARequest) {
    // With a session in place, "signed-out" cannot be the reason for a refusal, so the name check
    // alone is tested.
    sign_in_to_nobody();
    // Covers an empty name, a capital, a hyphen, a path step, a space, a query, a letter outside
    // ASCII and 33 letters. The limit lies between the last of these and the 32 letters sent
    // further down.
    for (const std::string& cmd : {std::string(), std::string("Get_accounts"), std::string("get-accounts"),
                                   std::string("get_accounts/../hello"), std::string("get accounts"),
                                   std::string("get_accounts?x=1"), std::string("caf\xC3\xA9"), std::string(33, 'a')}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(test::error_text(call("rpc", {{"cmd", cmd}, {"args", nlohmann::json::object()}})), "Unknown request");
    }
    // Must stay ahead of the 32-letter call, which does go out and reports "lost".
    EXPECT_FALSE(lost_reported());
    // The longest name that fits does leave.
    EXPECT_NE(test::error_text(call("rpc", {{"cmd", std::string(32, 'a')}, {"args", nullptr}})), "Unknown request");
    EXPECT_TRUE(lost_reported());
    EXPECT_EQ(connection_info(*state_)["connected"], true) << "a Host out of reach keeps the session";
}

TEST_F(ViewerRefusals, ViewSettingsStayOnThisComputer) {
    const auto stored_layout = [&] {
        // Reads remote.json from disk rather than the state in memory, so the checks prove that
        // set_setting saved the value before it answered.
        std::ifstream in(config_path(state_->data_dir));
        return nlohmann::json::parse(in)["layout"];
    };
    // Exactly the longest value accepted: 100000 characters are stored, and the same text with one
    // more is refused.
    const std::string longest(100000, 'c');
    EXPECT_EQ(call("set_setting", {{"key", "columns"}, {"value", "from,subject,date"}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call("set_setting", {{"key", "reply_window"}, {"value", longest}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(test::error_text(call("set_setting", {{"key", "sort"}, {"value", longest + "c"}})),
              "That setting cannot be changed");
    // Whole-object equality also shows that the refused "sort" left no entry.
    EXPECT_EQ(stored_layout(), (nlohmann::json{{"columns", "from,subject,date"}, {"reply_window", longest}}));

    // Signed out, a Host key cannot be kept anywhere, and the settings are
    // this computer's alone.
    EXPECT_EQ(test::error_text(call("set_setting", {{"key", "block_remote"}, {"value", "1"}})), "signed-out");
    // Still the two entries from before, so the refused Host key was not written to the local
    // layout.
    EXPECT_EQ(stored_layout().size(), 2u);
    EXPECT_EQ(call("get_settings"), (nlohmann::json{{"ok", stored_layout()}}));

    // With the Host out of reach too.
    sign_in_to_nobody();
    // This time a request does go out and fails, yet the page gets the local settings instead of
    // an error. The "lost" event is the only sign of the failure.
    EXPECT_EQ(call("get_settings"), (nlohmann::json{{"ok", stored_layout()}}));
    EXPECT_TRUE(lost_reported());
}

}  // namespace
}  // namespace tw::viewer
