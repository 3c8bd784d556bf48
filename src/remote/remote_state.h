#pragma once
// The remote access server's shared state, one per program, kept in the
// running client's AppState: the event hub the viewers' streams read, the
// route handlers, the running server (none while stopped), why the last
// start failed, and the locks that keep starting, stopping and renewing
// from interleaving. Starting and stopping are remote_lifecycle.h's.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "base/guarded.h"
#include "remote/event_hub.h"
#include "remote/https_server.h"
#include "remote/login_lockout.h"
#include "remote/routes.h"
#include "remote/session_table.h"

namespace tw::remote {

// What the status shows of a running server.
struct RunningServer {
    std::string fingerprint;  // of the certificate it serves
    std::uint16_t port = 0;   // bound
};

// A running server with what it was started with.
struct ServerHandle {
    RunningServer shown;
    std::unique_ptr<HttpsServer> server;
};

class RemoteState {
public:
    // `executor` runs the server's tasks (the async run time's); `routes`
    // serves its requests; a session's uploads lie in `data_dir`, and go
    // with it (none kept where it is empty).
    RemoteState(std::shared_ptr<EventHub> events, boost::asio::any_io_executor executor,
                 std::shared_ptr<RouteHandlers> routes, std::filesystem::path data_dir = {});
    // A server still running is stopped and waited for (at most 5 s).
    ~RemoteState();
    RemoteState(const RemoteState&) = delete;
    RemoteState& operator=(const RemoteState&) = delete;

    const std::shared_ptr<EventHub> events;
    const boost::asio::any_io_executor executor;
    const std::shared_ptr<RouteHandlers> routes;
    // The connections' deadlines: the program's; tests shorten them before
    // the first start.
    Deadlines deadlines{};

    // The signed-in viewers; they outlive stops and starts of the server.
    SessionTable sessions;
    // The failed sign-ins counted against guessing, and the newest shown.
    LoginLockout lockout;

    // The message of the last failed start; none after a start that
    // succeeded or found remote access off.
    Guarded<std::optional<std::string>> last_error;

    // Held for the whole of a start, stop, restart or renewal, so that they
    // never interleave. Taken before the commands' database connection.
    std::unique_lock<std::mutex> hold_lifecycle() { return std::unique_lock(lifecycle_); }
    // Held while the certificate files are read, made or deleted, so that
    // two makers never leave a key that does not fit the certificate. Taken
    // after the database connection, and alone otherwise.
    std::unique_lock<std::mutex> hold_certificate_files() { return std::unique_lock(certificate_files_); }

    // The running server's fingerprint and port; none while stopped.
    std::optional<RunningServer> running() const;
    // Takes the running server out (none while stopped): stopping it is the
    // caller's.
    std::optional<ServerHandle> take_server();
    // Keeps the server that now runs. Only while none is kept.
    void keep_server(ServerHandle handle);

private:
    std::mutex lifecycle_;
    std::mutex certificate_files_;
    mutable std::mutex server_mutex_;
    std::optional<ServerHandle> server_;  // guarded by server_mutex_
};

}  // namespace tw::remote
