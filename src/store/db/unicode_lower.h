#pragma once
// Full Unicode lower case, the same in C++ and in SQL. The library's own
// lower() changes ASCII letters only, so a typed prefix lower-cased in full
// would never match a name starting with "É" lowered by it.
#include <string>
#include <string_view>

struct sqlite3;

namespace tw::store::db {

// The SQL function name registered by register_unicode_lower.
inline constexpr std::string_view unicode_lower_function = "unicode_lower";

// The lower-case form of the text; invalid UTF-8 is first made valid.
std::string unicode_lower(std::string_view text);

// Makes unicode_lower(x) callable in the connection's statements (NULL
// gives NULL). Throws Error with the library's text.
void register_unicode_lower(sqlite3* handle);

}  // namespace tw::store::db
