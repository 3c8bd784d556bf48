#pragma once
// The search index's snippet() function, made cheap for a full page of hits.
#include <sqlite3.h>

#include <string>

namespace tw::store::db {

// Registers, on the connection's search index, an auxiliary function under
// `name` that answers exactly what the library's own snippet() answers for
// the same arguments (column, opening and closing mark, ellipsis, tokens),
// but reads and tokenizes only what the chosen passage needs: a column is
// read from the index's content table, not the whole row, only while one of
// its passages could still be the best, and no further than its matched
// words (far from them it only counts tokens); the passage is marked up to
// its end. An optional sixth argument gives each phrase of the query a
// group ("0 1 1 1": group numbers from 0, one a phrase, separated by
// spaces), and a passage then scores for groups as the library's function
// scores for phrases, so that one word spelled out as several alternative
// phrases chooses the passage its single phrase would. An optional seventh
// argument N marks only the query's first N hits: every later one answers
// NULL at once, nothing of it read, so that one statement can count every
// hit and mark a page of them. The connection
// keeps up to 4 MiB of the buffers of long columns from one query to the
// next, freed with it. It reads the content of the
// full-text table `table` of the main database, and is for that table only.
// Registered as "snippet" it takes the place of the library's function on
// that connection. Throws Error when the connection has no full-text search.
void register_fts_snippet(sqlite3* handle, const char* name = "snippet", const std::string& table = "msg_fts");

}  // namespace tw::store::db
