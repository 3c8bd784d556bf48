#pragma once
// The search index's snippet() function, made cheap for a full page of hits.
#include <sqlite3.h>

namespace tw::store::db {

// Registers, on the connection's search index, an auxiliary function under
// `name` that answers exactly what the library's own snippet() answers for
// the same arguments (column, opening and closing mark, ellipsis, tokens),
// but reads and tokenizes only what the chosen passage needs: columns
// without a matched word are not read, a column's text is scanned only as
// far as its last matched word, and the passage is marked up to its end.
// Registered as "snippet" it takes the place of the library's function on
// that connection. Throws Error when the connection has no full-text search.
void register_fts_snippet(sqlite3* handle, const char* name = "snippet");

}  // namespace tw::store::db
