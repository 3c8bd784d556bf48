#pragma once
// The running client's remote side over a test's store, wired as the
// program wires it: its routes (sign-in in front of the commands), its
// RemoteState and the AppState they serve, and the server on a free port.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "remote/command_routes.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_settings.h"
#include "remote/remote_state.h"
#include "state/app_state.h"
#include "store/db/connection.h"
#include "sync/sync_manager.h"
#include "tls_probe.h"

namespace tw::test {

// Serves the state's routes on a free port of this computer's addresses,
// saved as its remote-access settings; answers the port.
inline std::uint16_t serve_remote(state::AppState& app) {
    const std::uint16_t port = free_port();
    {
        auto shared_db = app.db.lock();
        remote::save_remote_settings(*shared_db, {.port = port, .enabled = true, .lan_only = true});
    }
    remote::start_remote_server(app);
    return port;
}

class RemoteProgram {
public:
    ~RemoteProgram() {
        stop();
        pool_.join();
        blocking_.join();
    }

    // Makes the state over the data folder and store, and starts the server
    // when the saved settings say so (as a restarted program does).
    std::shared_ptr<state::AppState> start(const std::filesystem::path& data_dir, const std::filesystem::path& db_path,
                                           sync::SyncContext context, sync::WorkerSettings settings = {}) {
        routes = remote::make_program_routes(
            [this](std::function<void()> work) { boost::asio::post(blocking_, std::move(work)); });
        remote = std::make_shared<remote::RemoteState>(events, pool_.get_executor(), routes.sign_in, data_dir);
        remote->deadlines = deadlines;
        auto app = std::make_shared<state::AppState>(
            data_dir, sync::sync_manager_new(std::move(context), settings),
            store::db::open_database(db_path, store::db::commands_cache_kib), remote,
            [remote = remote](std::int64_t account_id) { remote->sessions.drop_account(account_id); });
        routes.attach(app);
        remote::start_remote_server(*app);
        return app;
    }

    // Stops the server; the caller lets go of the state it was given.
    void stop() {
        if (remote) remote::stop_remote_server(*remote);
        remote.reset();
    }

    remote::ProgramRoutes routes;
    std::shared_ptr<remote::RemoteState> remote;
    // What the program's event sink sends into, and the connections'
    // deadlines; both set before start().
    std::shared_ptr<remote::EventHub> events = std::make_shared<remote::EventHub>();
    remote::Deadlines deadlines;

private:
    boost::asio::thread_pool pool_{2};
    boost::asio::thread_pool blocking_{2};
};

}  // namespace tw::test
