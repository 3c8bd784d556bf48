/*
 * Gathers one picture of remote access from the stored settings, the running server and the
 * session and sign-in tables. What the running server reports wins over the settings for port and
 * fingerprint; the certificate files are read only when access is on and no server runs.
 */
#include "remote/remote_status.h"

#include <optional>
#include <string>

#include "base/error.h"
#include "remote/host_addresses.h"
#include "remote/remote_devices.h"
#include "remote/remote_settings.h"
#include "remote/remote_state.h"
#include "remote/server_certificate.h"

namespace tw::remote {
namespace {

// The fingerprint a start would serve, making the certificate when it is
// missing, so that the page can show it before the server runs.
std::optional<std::string> stored_fingerprint(state::AppState& app, RemoteState& remote) {
    // Held until the fingerprint is out, because loading may also write the files. The caller
    // already holds the database connection, which is the order the two locks must be taken in.
    auto files = remote.hold_certificate_files();
    try {
        return load_remote_cert(app.data_dir).fingerprint;
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

records::RemoteStatus collect_remote_status(state::AppState& app) {
    RemoteState& remote = *app.remote;
    auto db = app.db.lock();
    const RemoteSettings settings = remote_settings(*db);
    // Copied once, so that the running flag, port and fingerprint below describe the same server
    // even if it stops meanwhile.
    const std::optional<RunningServer> running = remote.running();
    records::RemoteStatus status;
    status.enabled = settings.enabled;
    status.running = running.has_value();
    status.port = running ? running->port : settings.port;
    status.lan_only = settings.lan_only;
    if (running) {
        status.fingerprint = running->fingerprint;
    } else if (settings.enabled) {
        status.fingerprint = stored_fingerprint(app, remote);
    }
    status.error = remote.last_error.get();
    status.addresses = host_addresses();
    status.devices = list_remote_devices(*db, remote.sessions);
    status.failures = remote.lockout.list_failed_sign_ins();
    return status;
}

}  // namespace tw::remote
