#pragma once
// The search index's own tokenizer, for reading typed words the way the
// index reads them.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace tw::store::db {

// The full-text search interface of the connection, or null when the
// library has none.
fts5_api* fts5_api_of(sqlite3* handle);

// The words of `text` as the index of mail cuts and folds them for a query
// (lower case, accents removed), in order. Throws Error when the tokenizer
// cannot be had or fails.
std::vector<std::string> index_query_words(sqlite3* handle, std::string_view text);

}  // namespace tw::store::db
