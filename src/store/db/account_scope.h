#pragma once
// Which accounts a caller may see: every account (none), or a list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::db {

using AccountScope = std::optional<std::vector<std::int64_t>>;

// The SQL condition limiting `column` to the scope: "1" for every account,
// "0" for an empty list, else "<column> IN (<ids>)" with the ids in decimal.
std::string account_scope_sql(const AccountScope& scope, std::string_view column);

// The ids in decimal joined by ",", for statement texts.
std::string joined_ids(const std::vector<std::int64_t>& ids);

// The most identifiers one statement text carries.
inline constexpr std::size_t ids_per_statement = 400;

}  // namespace tw::store::db
