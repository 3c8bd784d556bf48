/*
 * Reads and writes the stored settings, with the caller's scope deciding which keys count. One
 * rule, setting_key_allowed, governs both what may be written and what a scoped caller gets to
 * see.
 */
#include "service/settings_operations.h"

#include "base/error.h"
#include "base/utf8.h"
#include "store/db/setting_rules.h"
#include "store/db/settings.h"
#include "store/store_status.h"

namespace tw::service {
namespace {

// Any scope, even an empty list, makes the caller a remote writer.
store::db::SettingWriter writer_of(const AccountScope& scope) {
    return scope ? store::db::SettingWriter::remote : store::db::SettingWriter::desktop;
}

}  // namespace

bool setting_key_allowed(const AccountScope& scope, std::string_view key) {
    return store::db::setting_key_writable(key, writer_of(scope));
}

std::map<std::string, std::string> get_settings(state::AppState& state, const AccountScope& scope) {
    std::map<std::string, std::string> settings;
    {
        auto db = state.db.lock();
        settings = store::db::list_settings(*db);
    }
    if (scope) {
        std::erase_if(settings, [&](const auto& entry) { return !setting_key_allowed(scope, entry.first); });
        return settings;
    }
    // A path may hold bytes that are not UTF-8, so it is made valid text first.
    settings["data_dir"] = utf8::make_valid(state.data_dir.string());
    settings["encryption"] = store::store_status();
    return settings;
}

void set_setting(state::AppState& state, const AccountScope& scope, std::string_view key, std::string_view value) {
    // Key and value are both checked before the lock is taken, so a refusal writes nothing.
    if (!setting_key_allowed(scope, key) || !store::db::setting_value_fits(value)) throw Error(kSettingRefusedText);
    {
        auto db = state.db.lock();
        store::db::upsert_setting(*db, key, value);
    }
    // Runs only after the value is stored and the lock released, even when the value is the same
    // as before.
    if (key == "index_attachments") state.sync->wake_indexer();
}

}  // namespace tw::service
