#pragma once
// Starting, stopping and renewing the remote access server. Each holds the
// lifecycle lock of RemoteState for its whole run, and a stop waits until
// the listener and its connections have ended, so that turning remote
// access off and on at once never finds the port still taken by itself.
// All of them block: call them from a blocking thread or the main thread,
// never from a thread of the server's own pool, and never while holding
// the commands' database connection.
#include <cstdint>

#include "remote/remote_state.h"
#include "state/app_state.h"

namespace tw::remote {

// Applies the saved settings: stops a running server, then starts one when
// remote access is on. A failure is kept as the state's last error and
// thrown as Error: "Port {} is already in use by another program. Choose
// another port.", "Could not listen on port {}: {}", or the certificate's
// error. `app.remote` must be set.
void start_remote_server(state::AppState& app);

// Stops the running server, if any, and waits (at most 5 s) until it and
// its connections have ended. Sessions are kept. Never fails.
void stop_remote_server(RemoteState& remote);

// Stops a running server and starts one on `port` (0.0.0.0, IPv4 only),
// limited to the local network when `lan_only`, with the certificate of the
// data directory (made when missing). Throws Error as start_remote_server,
// without keeping it as the last error.
void launch_remote_server(state::AppState& app, std::uint16_t port, bool lan_only);

// Replaces the certificate: stops the server, deletes the certificate files,
// ends every session (with its uploads) and starts again as start_remote_server does (which makes the new pair
// when remote access is on; else the next start or status makes it).
// Throws the start's Error.
void renew_certificate(state::AppState& app);

}  // namespace tw::remote
