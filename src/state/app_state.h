#pragma once
// The running client's shared state, made once by the normal start and
// borrowed by every command and remote request: the data folder, the
// synchronisation control (whose context holds the event sink the shell
// implements), the commands' one database connection, the turns of the
// windows' searches, the stash of values handed between windows and the set
// of files that may be attached, and the remote access server's state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "state/attachable_files.h"
#include "state/shared_connection.h"
#include "base/stash.h"
#include "store/db/connection.h"
#include "store/search/search_turns.h"
#include "sync/sync_manager.h"

namespace tw::remote {
// The remote access server's state, defined by the server's library above
// this one, which the running client makes and keeps here.
class RemoteState;
}  // namespace tw::remote

namespace tw::state {

struct AppState {
    AppState(std::filesystem::path dir, std::shared_ptr<sync::SyncManager> manager, store::db::Connection connection,
             std::shared_ptr<remote::RemoteState> remote_state = nullptr,
             std::function<void(std::int64_t)> drop_remote = {})
        : data_dir(std::move(dir)),
          sync(std::move(manager)),
          remote(std::move(remote_state)),
          drop_remote_account(std::move(drop_remote)),
          db(std::move(connection)) {}

    const std::filesystem::path data_dir;
    const std::shared_ptr<sync::SyncManager> sync;
    // Null where nothing serves remote viewers (tests of the operations).
    const std::shared_ptr<remote::RemoteState> remote;
    // Takes an account out of the remote viewers' live sessions (those left
    // with none end): the remote library's, which the operations below it
    // cannot call. Empty where nothing serves remote viewers.
    const std::function<void(std::int64_t account_id)> drop_remote_account;
    SharedConnection db;
    store::search::SearchTurns searches;  // of each window, the newest stops the others
    Stash stash;
    AttachableFiles attachable;
};

}  // namespace tw::state
