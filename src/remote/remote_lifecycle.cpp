/*
 * Runs the remote server's start, stop and certificate change as sequences under one lifecycle
 * lock, with the running server kept in RemoteState. The public functions take that lock and then
 * call the helpers ending in _locked, which rely on it and do not take it themselves. A launch
 * begins with a stop, so the old server gives up its port before the new one binds. Starting from
 * the saved settings records a failure in `last_error`; a direct launch only throws it.
 */
#include "remote/remote_lifecycle.h"

#include <utility>

#include "base/error.h"
#include "remote/local_peer.h"
#include "remote/remote_settings.h"
#include "remote/server_certificate.h"

namespace tw::remote {
namespace {

// The parts below run with the lifecycle lock held by their caller.

void stop_locked(RemoteState& remote) {
    std::optional<ServerHandle> handle = remote.take_server();
    // The result is not looked at: once the wait is over, the caller goes on even if some
    // connection has not ended.
    if (handle) handle->server->stop(kStopWait);
}

ServerCertificate certificate_of(state::AppState& app, RemoteState& remote) {
    // Held only while the files are loaded, and taken after the lifecycle lock, the same order as
    // in renew_certificate.
    auto files = remote.hold_certificate_files();
    return load_remote_cert(app.data_dir);
}

void launch_locked(state::AppState& app, RemoteState& remote, std::uint16_t port, bool lan_only) {
    // The old server goes before the new one is tried, so when the certificate or the listener
    // fails, no server is left running.
    stop_locked(remote);
    const ServerCertificate certificate = certificate_of(app, remote);
    ListenerOptions options;
    options.lan_only = lan_only;
    options.deadlines = remote.deadlines;
    options.is_local_peer = [](const boost::asio::ip::address& address) { return is_local_peer(address); };
    std::unique_ptr<HttpsServer> server = HttpsServer::start(remote.executor, port, certificate.cert_der,
                                                             certificate.key_der.view(), std::move(options),
                                                             remote.routes);
    // Port 0 takes any free port, so the bound port is recorded, not the requested one.
    const std::uint16_t bound = server->port();
    remote.keep_server(ServerHandle{RunningServer{certificate.fingerprint, bound}, std::move(server)});
}

void start_locked(state::AppState& app, RemoteState& remote) {
    stop_locked(remote);
    // The lambda ends the database lock as soon as the settings are read, so that it is not held
    // while the certificate loads and the listener starts.
    const RemoteSettings settings = [&] {
        auto db = app.db.lock();
        return remote_settings(*db);
    }();
    // Cleared before the check below, so that turning remote access off also removes an earlier
    // error.
    remote.last_error.set(std::nullopt);
    if (!settings.enabled) return;
    try {
        launch_locked(app, remote, settings.port, settings.lan_only);
    } catch (const Error& error) {
        remote.last_error.set(std::string(error.message()));
        throw;
    }
}

}  // namespace

void start_remote_server(state::AppState& app) {
    RemoteState& remote = *app.remote;
    auto lifecycle = remote.hold_lifecycle();
    start_locked(app, remote);
}

void stop_remote_server(RemoteState& remote) {
    auto lifecycle = remote.hold_lifecycle();
    stop_locked(remote);
}

void launch_remote_server(state::AppState& app, std::uint16_t port, bool lan_only) {
    RemoteState& remote = *app.remote;
    auto lifecycle = remote.hold_lifecycle();
    launch_locked(app, remote, port, lan_only);
}

void renew_certificate(state::AppState& app) {
    RemoteState& remote = *app.remote;
    auto lifecycle = remote.hold_lifecycle();
    stop_locked(remote);
    {
        // This scope must close before start_locked, which reaches certificate_of and takes the
        // same hold again.
        auto files = remote.hold_certificate_files();
        delete_certificate_files(app.data_dir);
    }
    // Sessions signed in under the old certificate end, their uploads too.
    remote.sessions.end_all_sessions();
    start_locked(app, remote);
}

}  // namespace tw::remote
