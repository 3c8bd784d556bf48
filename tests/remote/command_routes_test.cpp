// The program's routes as the running client serves them: a viewer signed
// in with a mail password from the real keyring runs commands over TLS
// within its account, and its token ends with its sign-out.
#include <memory>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "remote/command_routes.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_settings.h"
#include "remote/remote_state.h"
#include "service/service_fixture.h"
#include "store/secret_entries.h"
#include "tls_probe.h"

namespace tw::remote {
namespace {

class CommandRoutesTest : public test::TwoAccountsTest {
protected:
    void SetUp() override {
        TwoAccountsTest::SetUp();
        routes_ = make_program_routes(
            [this](std::function<void()> work) { boost::asio::post(blocking_, std::move(work)); });
        remote_ = std::make_shared<RemoteState>(std::make_shared<EventHub>(), pool_.get_executor(), routes_.sign_in,
                                                data_dir());
        state_ = std::make_shared<state::AppState>(data_dir(), sync::sync_manager_new(context),
                                                   store::db::open_database(db_path(), store::db::commands_cache_kib),
                                                   remote_);
        routes_.attach(state_);
        store::set_account_password(a, "right horse");
    }

    void TearDown() override {
        store::delete_account_password(a);
        state_.reset();
        remote_.reset();
        pool_.join();
        blocking_.join();
        TwoAccountsTest::TearDown();
    }

    // Serves the routes on a free port of this computer's addresses.
    std::uint16_t start_server() {
        const std::uint16_t port = test::free_port();
        {
            auto shared_db = state_->db.lock();
            save_remote_settings(*shared_db, {.port = port, .enabled = true, .lan_only = true});
        }
        start_remote_server(*state_);
        return port;
    }

    boost::asio::thread_pool pool_{2};
    boost::asio::thread_pool blocking_{2};
    ProgramRoutes routes_;
    std::shared_ptr<RemoteState> remote_;
};

// Driven by Python's client (command_wire.py): each case prints a line, the
// first failure its reason.
TEST_F(CommandRoutesTest, ASignedInViewerRunsCommandsWithinItsAccountUntilItSignsOut) {
    const std::uint16_t port = start_server();
    const test::ScriptRun run = test::run_wire_script(
        "command_wire.py", std::to_string(port) + " ' A@Example.org' 'right horse' " + std::to_string(msg_b));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("all ok"), std::string::npos) << run.output;
    EXPECT_EQ(remote_->sessions.size(), 0u) << "signing out ended the only session";
}

}  // namespace
}  // namespace tw::remote
