#pragma once
// Which accounts a caller may see: every account (none), or a list.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::store::db {

using AccountScope = std::optional<std::vector<std::int64_t>>;

// The SQL condition limiting `column` to the scope: "1" for every account,
// "0" for an empty list, else "<column> IN (<ids>)" with the ids in decimal.
std::string account_scope_sql(const AccountScope& scope, std::string_view column);

// The ids in decimal joined by ",", for statement texts.
std::string joined_ids(std::span<const std::int64_t> ids);

// The most identifiers one statement text carries.
inline constexpr std::size_t ids_per_statement = 400;

// The ids cut in order into consecutive pieces of at most ids_per_statement;
// none for no ids. The pieces view `ids`, which must outlive them.
std::vector<std::span<const std::int64_t>> id_chunks(std::span<const std::int64_t> ids);

// The pattern with its first "{}" replaced by `text`, for statement texts
// built from the program's own pieces. Throws std::out_of_range when the
// pattern has no "{}".
std::string filled(std::string_view pattern, std::string_view text);

}  // namespace tw::store::db
