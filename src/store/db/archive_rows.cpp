/*
 * Reads rows in bulk for background jobs, with two ways of treating a row that does not read.
 * export_rows fails as a whole, so an export cannot silently miss a message; the counts,
 * Message-IDs and settings carry on without the bad part. The Message-ID and settings readers
 * share each_readable_row for this.
 */
#include "store/db/archive_rows.h"

#include "base/error.h"
#include "store/db/lookups.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

// The indexes follow the SELECT in export_rows; a column added there must keep these positions.
ExportRow read_export_row(const Row& row) {
    return {
        .id = row.integer(0),
        .account_id = row.integer(1),
        .from_addr = row.text(2),
        .subject = row.text(3),
        .date = row.integer(4),
        .seen = row.boolean(5),
        .flagged = row.boolean(6),
    };
}

// Runs the statement and hands each row to `take`, skipping the rows whose
// reading throws.
template <class Take>
void each_readable_row(Connection& connection, std::string_view sql, std::initializer_list<Value> params,
                       Take take) {
    Statement statement = connection.prepare_cached(sql);
    statement.bind_all(Params(params.begin(), params.size()));
    // step() stays outside the try, so a failing query reaches the caller instead of looking like
    // an early end.
    while (statement.step()) {
        // An Error thrown inside take counts as an unreadable row as well.
        try {
            take(statement.row());
        } catch (const Error&) {
        }
    }
}

}  // namespace

std::vector<ExportRow> export_rows(Connection& connection, std::int64_t folder_id) {
    return query_list(connection,
                      "SELECT id, account_id, from_addr, subject, date, seen, flagged FROM messages "
                      "WHERE folder_id = ?1 ORDER BY date, id",
                      {folder_id}, read_export_row);
}

std::uint64_t count_folder_messages(Connection& connection, std::span<const std::int64_t> folder_ids) {
    std::uint64_t total = 0;
    for (const std::int64_t folder_id : folder_ids) {
        try {
            // A failed count lowers the total without stopping the loop: 10, a failure and 5 give
            // 15.
            total += static_cast<std::uint64_t>(query_folder_message_count(connection, folder_id));
        } catch (const Error&) {
        }
    }
    return total;
}

std::unordered_set<std::string> folder_message_ids(Connection& connection, std::int64_t folder_id) {
    std::unordered_set<std::string> ids;
    each_readable_row(connection,
                      "SELECT message_id FROM messages WHERE folder_id = ?1 AND message_id IS NOT NULL "
                      "AND message_id <> ''",
                      {folder_id}, [&](const Row& row) { ids.insert(row.text(0)); });
    return ids;
}

std::map<std::string, std::string> read_all_settings(Connection& connection) {
    std::map<std::string, std::string> settings;
    // Both texts are read before the map is touched, so a row with an unreadable value leaves no
    // entry.
    each_readable_row(connection, "SELECT key, value FROM settings", {},
                      [&](const Row& row) { settings.insert_or_assign(row.text(0), row.text(1)); });
    return settings;
}

}  // namespace tw::store::db
