#pragma once
// The settings the page reads all at once and writes one key at a time.
// Only the keys of the allow-list can be written (a shorter list by remote
// viewers, who also see only that list).
#include <map>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "service/scope.h"
#include "store/db/setting_rules.h"

namespace tw::service {

inline constexpr const char* kSettingRefusedText = "That setting cannot be changed";
inline constexpr std::size_t kMaxSettingBytes = store::db::max_setting_value_bytes;

// Without a scope every stored row plus "data_dir" and "encryption" (which
// win over rows of those names); with one only the keys remote viewers may
// see. Throws Error with the database's text.
std::map<std::string, std::string> get_settings(state::AppState& state, const AccountScope& scope);

// Stores the value of an allowed key; "index_attachments" then wakes the
// attachment indexer. Throws Error kSettingRefusedText for a key the caller
// may not write or a value above kMaxSettingBytes (nothing changes then),
// or the database's text.
void set_setting(state::AppState& state, const AccountScope& scope, std::string_view key, std::string_view value);

// True when the caller (remote: a scope is present) may write the key.
bool setting_key_allowed(const AccountScope& scope, std::string_view key);

}  // namespace tw::service
