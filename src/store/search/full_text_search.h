#pragma once
// Searching stored mail by words, newest first.
#include <cstdint>
#include <functional>
#include <string_view>

#include "records/display.h"
#include "store/db/account_scope.h"
#include "store/db/connection.h"

namespace tw::store::search {

// Asked while a search runs; true ends it early.
using StopCheck = std::function<bool()>;

// At most `limit` hits in scope for the typed text, newest message date
// first, each with its list row and a snippet (matched words between U+0001
// and U+0002, "…" where the passage is cut), the number of all matches and
// the time taken. A text without words answers nothing without touching the
// database. A hit whose message is gone is left out but counted. Throws
// Error with the library's text; nothing is returned in part. With `stop`,
// the search is given up soon after it answers true (asked between the
// statements and every thousand steps inside them) with Error
// "interrupted", and the connection is ready for its next statement.
records::SearchPage full_text_search(db::Connection& connection, const db::AccountScope& scope,
                                     std::string_view typed, std::int64_t limit, const StopCheck& stop = {});

}  // namespace tw::store::search
