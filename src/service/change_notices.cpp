/*
 * Turns a finished change into worker wake-ups and page events, both reached through the sync
 * object in the shared state. The set form, and the single-account call that forwards to it, wake
 * first and then emit; the rest do only one of the two.
 */
#include "service/change_notices.h"

#include <nlohmann/json.hpp>

namespace tw::service {

void notify_mail_changed_set(state::AppState& state, const std::set<std::int64_t>& accounts) {
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const std::int64_t account : accounts) {
        state.sync->wake_sync_worker(account, sync::SyncRequest::Changes);
        ids.push_back(account);
    }
    // Accounts 3 and 7 give {"account_id":null,"accounts":[3,7]}: the set has already dropped
    // duplicates and sorted the ids.
    nlohmann::ordered_json payload;
    payload["account_id"] = nullptr;
    payload["accounts"] = std::move(ids);
    state.sync->context().emit("mail-changed", payload);
}

void notify_mail_changed(state::AppState& state, std::int64_t account_id) {
    notify_mail_changed_set(state, {account_id});
}

void notify_folders_changed(state::AppState& state, std::int64_t account_id) {
    sync::emit_folders_changed(state.sync->context(), account_id);
}

void notify_account_mail_changed(state::AppState& state, std::int64_t account_id) {
    sync::emit_mail_changed(state.sync->context(), account_id);
}

void wake_full(state::AppState& state, std::int64_t account_id) {
    state.sync->wake_sync_worker(account_id, sync::SyncRequest::Full);
}

}  // namespace tw::service
