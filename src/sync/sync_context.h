#pragma once
// What every background thread of the synchronisation shares: where the
// database and the data directory are, the sink through which events reach
// the page and the remote viewers, and the table of each account's last
// synchronisation status, which the command layer reads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/download_stages.h"

namespace tw::sync {

// Delivers one event (name, JSON payload) to the page and the remote
// viewers. Called from the synchronisation threads; it never fails.
using EventSink = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;

// One byte on a worker's channel. Pending requests merge with priority
// Full over Inbox over Changes.
enum class SyncRequest : std::uint8_t { Full = 0, Inbox = 1, Changes = 2, Stop = 3 };

// Each account's last status object, shared between the workers and the
// commands. The lock is held only for one insert, remove or copy.
class SyncStatusTable {
public:
    void put(std::int64_t account_id, nlohmann::ordered_json status);
    void remove(std::int64_t account_id);
    std::optional<nlohmann::ordered_json> get(std::int64_t account_id) const;
    std::map<std::int64_t, nlohmann::ordered_json> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, nlohmann::ordered_json> entries_;
};

struct SyncContext {
    std::filesystem::path db_path;
    std::filesystem::path data_dir;
    EventSink emit;
    std::shared_ptr<SyncStatusTable> status;
    // Where downloads spend their time, for a caller that wants to know (the
    // download benchmark); none is measured when absent.
    std::shared_ptr<DownloadStageTimes> stage_times;
};

inline constexpr std::string_view state_syncing = "syncing";
inline constexpr std::string_view state_idle = "idle";
inline constexpr std::string_view state_error = "error";

// {"account_id", "state", "text"} in that order.
nlohmann::ordered_json sync_status_object(std::int64_t account_id, std::string_view state, std::string_view text);

// Stores the status object under the account, replacing the previous one,
// then emits "sync-status" with it (after the table's lock is released).
void set_sync_status(const SyncContext& context, std::int64_t account_id, std::string_view state,
                     std::string_view text);

// "mail-changed" with {"account_id": id}.
void emit_mail_changed(const SyncContext& context, std::int64_t account_id);

// "folders-changed" with {"account_id": id}.
void emit_folders_changed(const SyncContext& context, std::int64_t account_id);

// "new-mail" with {"account_id": id, "newest": Unix seconds}.
void emit_new_mail(const SyncContext& context, std::int64_t account_id, std::int64_t newest);

}  // namespace tw::sync
