/*
 * One rule, setting_travels(), filters both directions: what a backup reads out and what a restore
 * writes in. A restore therefore skips a staying key even when the backup file contains one.
 */
#include "archive/jobs/backup_settings.h"

#include <array>

#include "store/db/archive_rows.h"
#include "store/db/setting_rules.h"
#include "store/db/settings.h"

namespace tw::archive::jobs {
namespace db = store::db;

namespace {

constexpr std::array<std::string_view, 7> staying_keys = {
    "layout", "columns", "list_side", "list_stack", "remote_port", "remote_enabled", "remote_lan_only"};

}  // namespace

bool setting_travels(std::string_view key) {
    // A prefix test, while the keys below are compared whole: "archive_local_7" stays, but
    // "layout_2" would travel.
    if (key.starts_with("archive_local_")) return false;
    for (const std::string_view staying : staying_keys)
        if (key == staying) return false;
    return true;
}

std::map<std::string, std::string> travelling_settings(db::Connection& connection) {
    auto settings = db::read_all_settings(connection);
    std::erase_if(settings, [](const auto& entry) { return !setting_travels(entry.first); });
    return settings;
}

void restore_settings(db::Connection& connection, const std::map<std::string, std::string>& settings) {
    for (const auto& [key, value] : settings) {
        // A backup is a file from outside: it may set no more than the
        // settings page may.
        if (!setting_travels(key) || !db::setting_key_writable(key, db::SettingWriter::desktop) ||
            !db::setting_value_fits(value))
            continue;
        // Looked up key by key just before writing, so restoring the same map a second time
        // changes nothing.
        if (!db::get_setting(connection, key)) db::upsert_setting(connection, key, value);
    }
}

}  // namespace tw::archive::jobs
