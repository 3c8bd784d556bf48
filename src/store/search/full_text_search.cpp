#include "store/search/full_text_search.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "store/db/message_columns.h"
#include "store/db/query.h"
#include "store/db/stop_when.h"
#include "store/search/match_query.h"
#include "store/search/one_letter_prefixes.h"

namespace tw::store::search {
namespace {

struct Hit {
    std::int64_t fts_id;
    std::string snippet;
};

// The join and condition that limit a search to the scope's accounts; both
// empty for every account.
struct ScopeSql {
    std::string join;
    std::string condition;
};

ScopeSql scope_sql(const db::AccountScope& scope) {
    if (!scope) return {};
    return {" JOIN messages m ON m.fts_id = msg_fts.rowid", " AND " + db::account_scope_sql(scope, "m.account_id")};
}

constexpr const char* kInterruptedText = "interrupted";

// A statement building its index lists in one step never reaches the
// engine's checks; asking between the statements still spares the next.
void stop_if_asked(const StopCheck& stop) {
    if (stop && stop()) throw Error(kInterruptedText);
}

Hit read_hit(const db::Row& row) { return Hit{row.integer(0), row.text(1)}; }

struct Hits {
    std::vector<Hit> newest;  // the newest `limit` hits, newest first
    std::int64_t total = 0;   // every hit
};

std::string hits_sql(const ScopeSql& sql, std::string_view snippet_arguments, std::string_view tail) {
    return "SELECT msg_fts.rowid, snippet(msg_fts, -1, char(1), char(2), '…', 14, " + std::string(snippet_arguments) +
           ") FROM msg_fts" + sql.join + "\n             WHERE msg_fts MATCH ?1" + sql.condition +
           " ORDER BY msg_fts.rowid DESC" + std::string(tail);
}

// The newest `limit` hits, read only as far as they go, then the count of
// all when the page is full.
Hits page_then_count(db::Connection& connection, const ScopeSql& sql, const IndexQuery& query, std::int64_t limit,
                     const StopCheck& stop) {
    Hits hits;
    hits.newest = db::query_list(connection, hits_sql(sql, "?3", " LIMIT ?2"), {query.text, limit, query.phrase_groups},
                                 read_hit);
    hits.total = static_cast<std::int64_t>(hits.newest.size());
    if (hits.total < limit) return hits;
    stop_if_asked(stop);
    hits.total = db::query_one(connection,
                               "SELECT COUNT(*) FROM msg_fts" + sql.join + " WHERE msg_fts MATCH ?1" + sql.condition,
                               {query.text}, db::read_integer);
    return hits;
}

// Every hit, newest first, in one statement: the newest `limit` with their
// snippets, the rest only counted.
Hits page_and_count_at_once(db::Connection& connection, const ScopeSql& sql, const IndexQuery& query,
                            std::int64_t limit) {
    db::Statement statement = connection.prepare_cached(hits_sql(sql, "?3, ?2", ""));
    const db::Value params[] = {query.text, limit, query.phrase_groups};
    statement.bind_all(params);
    Hits hits;
    while (statement.step())
        if (hits.total++ < limit) hits.newest.push_back(read_hit(statement.row()));
    return hits;
}

// The list rows of the hits by fts_id, one statement per 400 hits.
std::unordered_map<std::int64_t, records::MessageRow> rows_of(db::Connection& connection,
                                                              const std::vector<Hit>& hits) {
    std::vector<std::int64_t> fts_ids;
    fts_ids.reserve(hits.size());
    for (const Hit& hit : hits) fts_ids.push_back(hit.fts_id);
    std::unordered_map<std::int64_t, records::MessageRow> rows;
    for (const std::span<const std::int64_t> chunk : db::id_chunks(fts_ids)) {
        const std::string sql = "SELECT " + std::string(db::message_list_columns) +
                                ", m.fts_id FROM messages m JOIN folders f ON f.id = m.folder_id WHERE m.fts_id IN (" +
                                db::joined_ids(chunk) + ")";
        auto found = db::query_list(
            connection, sql, {},
            [](const db::Row& row) {
                return std::pair{row.integer(db::message_list_column_count), db::read_message_row(row)};
            },
            db::Caching::once);
        for (auto& [fts_id, row] : found) rows.insert_or_assign(fts_id, std::move(row));
    }
    return rows;
}

std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
}

}  // namespace

records::SearchPage full_text_search(db::Connection& connection, const db::AccountScope& scope,
                                     std::string_view typed, std::int64_t limit, const StopCheck& stop) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<db::StopWhen> stop_when;
    if (stop) stop_when.emplace(connection, stop);
    const std::vector<MatchTerm> terms = match_terms(typed);
    if (terms.empty()) return {};

    stop_if_asked(stop);
    const IndexQuery query = index_query(connection, terms);
    const ScopeSql sql = scope_sql(scope);
    // Where the index merges word lists, a page and a count apart would
    // merge them twice; otherwise the page is read only as far as it goes,
    // which one statement reading every hit would lose.
    const Hits hits = query.merges_word_lists ? page_and_count_at_once(connection, sql, query, limit)
                                              : page_then_count(connection, sql, query, limit, stop);
    records::SearchPage page;
    page.total = hits.total;
    stop_if_asked(stop);
    auto rows = rows_of(connection, hits.newest);
    for (const Hit& hit : hits.newest) {
        auto found = rows.find(hit.fts_id);
        if (found == rows.end()) continue;  // the search row outlived its message
        found->second.snippet = hit.snippet;
        page.rows.push_back(std::move(found->second));
    }
    page.micros = micros_since(start);
    return page;
}

}  // namespace tw::store::search
