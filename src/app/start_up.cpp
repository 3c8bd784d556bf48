// The choice at start between the unlock window, the one-time encryption of
// an older plain database and the normal start, the normal start itself,
// and the step that finishes an unlock.
#include <cstdint>
#include <functional>
#include <utility>

#include "app/data_dir.h"
#include "app/desktop.h"
#include "app/event_sink.h"
#include "app/windows.h"
#include "base/error.h"
#include "remote/command_routes.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_state.h"
#include "store/db/connection.h"
#include "store/db/schema.h"
#include "store/open_store.h"
#include "store/store_encryption.h"
#include "store/store_layout.h"
#include "store/unlock_state.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

// Only a missing or mismatched key is what the recovery key mends; any
// other failure (a locked keyring, an unreachable secret store, a damaged
// file) is shown as it is, so that nobody types a recovery key, or starts
// again, over mail that only needs the keyring unlocked.
std::string unlock_state_for(const std::string& store_error) {
    if (store_error == store::key_missing_text || store_error == store::key_mismatch_text) return "unlock";
    return "failed: " + store_error;
}

}  // namespace

void Desktop::setup_app() {
    remove_staging(data_dir_);
    try {
        store::open_store(data_dir_);
    } catch (const Error& error) {
        open_unlock_window(*this, false);
        // Before the page's first look at it: the loop has not run since.
        store::set_unlock_state(unlock_state_for(error.message()));
        return;
    }
    if (store::db::is_plain_sqlite(data_dir_ / store::database_file_name)) {
        UnlockTicket ticket = begin_unlock();
        open_unlock_window(*this, true);
        start_database_encryption(std::move(ticket));
        return;
    }
    start_main();
}

std::shared_ptr<sync::SyncManager> Desktop::sync_manager() {
    if (!sync_) {
        sync::SyncContext context{data_dir_ / store::database_file_name, data_dir_,
                                  make_event_sink(windows(), tray_, event_hub_),
                                  std::make_shared<sync::SyncStatusTable>(), nullptr};
        sync_ = sync::sync_manager_new(std::move(context));
    }
    return sync_;
}

// Workers started before a failure are stopped again, so that a retry from
// the unlock window never leaves two workers on one account.
void Desktop::start_sync_or_undo(sync::SyncManager& manager) {
    try {
        sync::start_sync_workers(manager);
    } catch (...) {
        for (std::int64_t account : manager.worker_accounts()) manager.stop_sync_worker(account);
        throw;
    }
}

void Desktop::ensure_main_window() {
    if (!app_.window(kMainWindow)) open_main_window(app_);
}

void Desktop::start_main() {
    if (state()) {
        // A start whose main window failed is finished by building it now,
        // so that closing the unlock window never leaves no window at all.
        ensure_main_window();
        return;
    }
    store::db::Connection connection =
        store::db::open_database(data_dir_ / store::database_file_name, store::db::commands_cache_kib);
    store::db::migrate(connection);
    std::shared_ptr<sync::SyncManager> manager = sync_manager();
    start_sync_or_undo(*manager);
    // Threads start only past the last step that can fail.
    if (!store_encryption_started_) {
        store::start_store_encryption(data_dir_);
        store_encryption_started_ = true;
    }
    const remote::ProgramRoutes routes = remote::make_program_routes(
        [&runtime = runtime_](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); });
    auto remote = std::make_shared<remote::RemoteState>(event_hub_, runtime_.executor(), routes.sign_in, data_dir_);
    auto shared = std::make_shared<state::AppState>(
        data_dir_, std::move(manager), std::move(connection), remote,
        [remote](std::int64_t account_id) { remote->sessions.drop_account(account_id); });
    routes.attach(shared);
    try {
        remote::start_remote_server(*shared);
    } catch (const Error&) {
        // Kept as the server's last error: the remote-access page shows it,
        // and the program runs without it.
    }
    register_state(std::move(shared));
    ensure_main_window();
    start_tray();
}

void Desktop::finish_unlock(store::FinishUnlockReply reply) {
    try {
        start_main();
    } catch (const std::exception& error) {
        reply.set_value(std::string(error.what()));
        return;
    }
    app_.destroy_window(kUnlockWindow);
    reply.set_value(std::nullopt);
}

}  // namespace tw::app
