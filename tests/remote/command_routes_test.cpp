// The program's routes as the running client serves them: a viewer signed
// in with a mail password from the real keyring runs commands over TLS
// within its account, and its token ends with its sign-out.
#include <string>

#include <gtest/gtest.h>

#include "remote/remote_lifecycle.h"
#include "remote_program.h"
#include "service/account_operations.h"
#include "service/service_fixture.h"
#include "service/settings_operations.h"
#include "store/secret_entries.h"
#include "support/temp_dir.h"

namespace tw::remote {
namespace {

class CommandRoutesTest : public test::TwoAccountsTest {
protected:
    void SetUp() override {
        TwoAccountsTest::SetUp();
        state_ = program_.start(data_dir(), db_path(), context);
        store::set_account_password(a, "right horse");
        store::set_account_password(b, "blue horse");
    }

    void TearDown() override {
        store::delete_account_password(a);
        store::delete_account_password(b);
        program_.stop();
        TwoAccountsTest::TearDown();
    }

    // The program ends and starts again over the same data folder and store.
    void restart_program() {
        program_.stop();
        state_.reset();
        state_ = program_.start(data_dir(), db_path(), context);
    }

    // One phase of sessions_wire.py, its notes kept between phases.
    test::ScriptRun sessions_phase(std::uint16_t port, const std::string& phase, const std::string& args = "") {
        return test::run_wire_script("sessions_wire.py", std::to_string(port) + " '" +
                                                             (notes_ / "notes.json").string() + "' " + phase + " " +
                                                             args);
    }

    test::RemoteProgram program_;
    test::TempDir notes_;
};

// Driven by Python's client (command_wire.py): each case prints a line, the
// first failure its reason.
TEST_F(CommandRoutesTest, ASignedInViewerRunsCommandsWithinItsAccountUntilItSignsOut) {
    const std::uint16_t port = test::serve_remote(*state_);
    for (const auto& [key, value] : {std::pair{"layout", "side"}, {"close_to_tray", "1"}, {"block_remote", "1"}})
        store::db::execute(db(), "INSERT INTO settings(key, value) VALUES(?1, ?2)", {key, value});
    const test::ScriptRun run = test::run_wire_script(
        "command_wire.py", std::to_string(port) + " ' A@Example.org' 'right horse' " + std::to_string(msg_b));
    EXPECT_TRUE(run.all_ok()) << run.output;
    EXPECT_EQ(program_.remote->sessions.size(), 0u) << "signing out ended the only session";
    const auto stored = service::get_settings(*state_, std::nullopt);
    EXPECT_EQ(stored.at("layout"), "side");
    EXPECT_EQ(stored.at("close_to_tray"), "1");
    EXPECT_EQ(stored.at("remote_port"), std::to_string(port)) << "a refused key stays as it was";
    EXPECT_FALSE(stored.contains("no_such_key"));
}

// A session that two sign-ins joined outlives the server's restart and
// loses only the deleted account, and a remembered device resumes after the
// program restarted over the same store, with the tokens it tries and those
// of the deleted account refused.
TEST_F(CommandRoutesTest, RememberedDevicesResumeAfterARestartWithoutTheDeletedAccount) {
    const std::uint16_t port = test::serve_remote(*state_);
    const test::ScriptRun remembered =
        sessions_phase(port, "remember", "' A@Example.org' 'right horse' 'B@example.org ' 'blue horse'");
    ASSERT_TRUE(remembered.all_ok()) << remembered.output;

    // Turning remote access off and on again keeps the sessions.
    stop_remote_server(*program_.remote);
    start_remote_server(*state_);
    service::delete_account(*state_, std::nullopt, b, false);
    const test::ScriptRun deleted = sessions_phase(port, "deleted");
    ASSERT_TRUE(deleted.all_ok()) << deleted.output;

    restart_program();
    const test::ScriptRun restarted = sessions_phase(port, "restarted");
    EXPECT_TRUE(restarted.all_ok()) << restarted.output;
}

TEST_F(CommandRoutesTest, TheSixtyFifthSignInEvictsTheLeastRecentlyUsedSession) {
    const std::uint16_t port = test::serve_remote(*state_);
    const test::ScriptRun run = sessions_phase(port, "eviction", "a@example.org 'right horse'");
    EXPECT_TRUE(run.all_ok()) << run.output;
    EXPECT_EQ(program_.remote->sessions.size(), kMaxSessions);
}

}  // namespace
}  // namespace tw::remote
