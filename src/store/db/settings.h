#pragma once
// The settings store (text key, text value) and the address suggestions
// drawn from stored senders.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/display.h"
#include "store/db/account_scope.h"
#include "store/db/connection.h"

namespace tw::store::db {

// The key's value; nullopt when it was never set and also when it cannot be
// read (a setting that cannot be read counts as not set).
std::optional<std::string> get_setting(Connection& connection, std::string_view key);

// Every stored setting by key. Throws Error.
std::map<std::string, std::string> list_settings(Connection& connection);

// Sets the key's value, replacing an older one. Throws Error.
void upsert_setting(Connection& connection, std::string_view key, std::string_view value);

// Up to 8 senders in scope whose address or name contains the typed text
// ("%" and "_" removed; ASCII letters without regard to case), grouped by
// address without regard to case, the most frequent first. Throws Error.
std::vector<records::Address> suggest_senders(Connection& connection, const AccountScope& scope,
                                              std::string_view typed);

}  // namespace tw::store::db
