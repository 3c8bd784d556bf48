#pragma once
// The computers that may reach this one remotely, as the remote-access page
// lists them, and disconnecting one of them.
#include <string_view>
#include <vector>

#include "records/remote.h"
#include "remote/session_table.h"
#include "state/app_state.h"
#include "store/db/connection.h"

namespace tw::remote {

// One entry per remembered or connected device, the most recently seen
// first, with the addresses of the accounts it may reach; `connected` when
// it has a live session, whose address and last use are then shown. An
// unreadable table lists the connected ones only. Never fails.
std::vector<records::RemoteDevice> list_remote_devices(store::db::Connection& connection, SessionTable& sessions);

// Forgets the device for every account, so that none of its tokens resumes
// again, and ends its sessions (their uploads go with them). A failure to
// delete is ignored. Never fails.
void disconnect_device(state::AppState& app, std::string_view device_id);

}  // namespace tw::remote
