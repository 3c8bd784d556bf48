#include "service/settings_operations.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "actions/mail_actions.h"
#include "base/error.h"
#include "base/utf8.h"
#include "store/db/settings.h"
#include "store/store_status.h"

namespace tw::service {
namespace {

constexpr std::array<std::string_view, 9> kDesktopKeys = {
    "columns",        "sort",         "layout",       "list_side",         "list_stack",
    "remote_senders", "block_remote", "reply_window", "index_attachments",
};
constexpr std::array<std::string_view, 3> kRemoteKeys = {"remote_senders", "block_remote", "index_attachments"};
constexpr std::string_view kArchiveLocalPrefix = "archive_local_";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool archive_local_key(std::string_view key) {
    return key.starts_with(kArchiveLocalPrefix) &&
           actions::parse_folder_setting(key.substr(kArchiveLocalPrefix.size())).has_value();
}

}  // namespace

bool setting_key_allowed(const AccountScope& scope, std::string_view key) {
    if (scope) return listed(kRemoteKeys, key);
    return listed(kDesktopKeys, key) || archive_local_key(key);
}

std::map<std::string, std::string> get_settings(app::AppState& state, const AccountScope& scope) {
    std::map<std::string, std::string> settings;
    {
        auto db = state.db.lock();
        settings = store::db::list_settings(*db);
    }
    if (scope) {
        std::erase_if(settings, [](const auto& entry) { return !listed(kRemoteKeys, entry.first); });
        return settings;
    }
    settings["data_dir"] = utf8::make_valid(state.data_dir.string());
    settings["encryption"] = store::store_status();
    return settings;
}

void set_setting(app::AppState& state, const AccountScope& scope, std::string_view key, std::string_view value) {
    if (!setting_key_allowed(scope, key) || value.size() > kMaxSettingBytes) throw Error(kSettingRefusedText);
    {
        auto db = state.db.lock();
        store::db::upsert_setting(*db, key, value);
    }
    if (key == "index_attachments") state.sync->wake_indexer();
}

}  // namespace tw::service
