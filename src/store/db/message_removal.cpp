#include "store/db/message_removal.h"

#include <span>
#include <string>

#include "store/db/account_scope.h"
#include "store/db/file_removals.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

void delete_chunk(Connection& connection, std::span<const std::int64_t> chunk) {
    const std::string ids = joined_ids(chunk);
    const auto fts_ids = query_list(
        connection, "SELECT fts_id FROM messages WHERE id IN (" + ids + ") AND fts_id IS NOT NULL", {}, read_integer,
        Caching::once);
    queue_message_file_removals(connection, chunk);
    if (!fts_ids.empty())
        execute(connection, "DELETE FROM msg_fts WHERE rowid IN (" + joined_ids(fts_ids) + ")", {}, Caching::once);
    execute(connection, "DELETE FROM messages WHERE id IN (" + ids + ")", {}, Caching::once);
}

}  // namespace

std::vector<std::int64_t> message_ids_where(Connection& connection, std::string_view condition, std::int64_t value) {
    return query_list(connection, "SELECT id FROM messages WHERE " + std::string(condition), {value}, read_integer);
}

void delete_messages(Connection& connection, const std::vector<std::int64_t>& ids) {
    for (const std::span<const std::int64_t> chunk : id_chunks(ids)) delete_chunk(connection, chunk);
    if (!ids.empty()) removals_queued(connection);
}

}  // namespace tw::store::db
