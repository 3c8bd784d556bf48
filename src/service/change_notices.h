#pragma once
// What follows a successful change: the workers that must replay queued
// changes are woken, and the pages (and remote viewers) are told to read
// again. Never called after a failed change.
#include <cstdint>
#include <set>

#include "state/app_state.h"

namespace tw::service {

// Wakes each account's worker with Changes (accounts without one are
// skipped), then emits "mail-changed" {"account_id": null, "accounts":
// [ids]}, also for an empty set.
void notify_mail_changed_set(state::AppState& state, const std::set<std::int64_t>& accounts);
void notify_mail_changed(state::AppState& state, std::int64_t account_id);

// "folders-changed" {"account_id": id}.
void notify_folders_changed(state::AppState& state, std::int64_t account_id);

// "mail-changed" {"account_id": id}, for folder changes on this computer.
void notify_account_mail_changed(state::AppState& state, std::int64_t account_id);

// Full to the account's worker, when it has one.
void wake_full(state::AppState& state, std::int64_t account_id);

}  // namespace tw::service
