#include "sync/sync_context.h"

#include <utility>

namespace tw::sync {

void SyncStatusTable::put(std::int64_t account_id, nlohmann::ordered_json status) {
    std::lock_guard lock(mutex_);
    entries_[account_id] = std::move(status);
}

void SyncStatusTable::remove(std::int64_t account_id) {
    std::lock_guard lock(mutex_);
    entries_.erase(account_id);
}

std::optional<nlohmann::ordered_json> SyncStatusTable::get(std::int64_t account_id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(account_id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

std::map<std::int64_t, nlohmann::ordered_json> SyncStatusTable::snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

nlohmann::ordered_json sync_status_object(std::int64_t account_id, std::string_view state, std::string_view text) {
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["account_id"] = account_id;
    status["state"] = std::string(state);
    status["text"] = std::string(text);
    return status;
}

namespace {

void emit(const SyncContext& context, const std::string& name, const nlohmann::ordered_json& payload) {
    if (context.emit) context.emit(name, payload);
}

nlohmann::ordered_json account_payload(std::int64_t account_id) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["account_id"] = account_id;
    return payload;
}

}  // namespace

void set_sync_status(const SyncContext& context, std::int64_t account_id, std::string_view state,
                     std::string_view text) {
    nlohmann::ordered_json status = sync_status_object(account_id, state, text);
    if (context.status) context.status->put(account_id, status);
    emit(context, "sync-status", status);
}

void emit_mail_changed(const SyncContext& context, std::int64_t account_id) {
    emit(context, "mail-changed", account_payload(account_id));
}

void emit_folders_changed(const SyncContext& context, std::int64_t account_id) {
    emit(context, "folders-changed", account_payload(account_id));
}

void emit_new_mail(const SyncContext& context, std::int64_t account_id, std::int64_t newest) {
    nlohmann::ordered_json payload = account_payload(account_id);
    payload["newest"] = newest;
    emit(context, "new-mail", payload);
}

}  // namespace tw::sync
