#pragma once
// The state of remote access as the desktop's remote-access page shows it.
#include "records/remote.h"
#include "state/app_state.h"

namespace tw::remote {

// The settings; whether the server runs; the running server's port, else
// the configured one; the fingerprint of the running certificate, or, when
// remote access is on but not running, of the certificate of the data
// directory (made when missing; null when that fails), and null when off;
// why the last start failed; this computer's addresses; the remembered
// devices; the recent failed sign-ins. Holds the commands' database
// connection while it collects. `app.remote` must be set. Never fails.
records::RemoteStatus collect_remote_status(state::AppState& app);

}  // namespace tw::remote
