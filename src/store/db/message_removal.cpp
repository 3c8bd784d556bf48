#include "store/db/message_removal.h"

#include <optional>
#include <span>
#include <string>
#include <tuple>

#include "store/db/account_scope.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

struct StoredMessage {
    std::int64_t id;
    std::int64_t account_id;
    std::optional<std::int64_t> fts_id;
};

void delete_chunk(Connection& connection, std::span<const std::int64_t> chunk, FileRemovals& removals) {
    const std::string ids = joined_ids(chunk);
    const auto stored = query_list(
        connection, "SELECT id, account_id, fts_id FROM messages WHERE id IN (" + ids + ")", {},
        [](const Row& row) { return StoredMessage{row.integer(0), row.integer(1), row.optional_integer(2)}; },
        Caching::once);
    std::vector<std::int64_t> fts_ids;
    for (const auto& message : stored)
        if (message.fts_id) fts_ids.push_back(*message.fts_id);
    if (!fts_ids.empty())
        execute(connection, "DELETE FROM msg_fts WHERE rowid IN (" + joined_ids(fts_ids) + ")", {}, Caching::once);
    execute(connection, "DELETE FROM messages WHERE id IN (" + ids + ")", {}, Caching::once);
    for (const auto& message : stored) removals.messages.emplace_back(message.account_id, message.id);
}

}  // namespace

std::vector<std::int64_t> message_ids_where(Connection& connection, std::string_view condition, std::int64_t value) {
    return query_list(connection, "SELECT id FROM messages WHERE " + std::string(condition), {value}, read_integer);
}

void delete_messages(Connection& connection, const std::vector<std::int64_t>& ids, FileRemovals& removals) {
    for (const std::span<const std::int64_t> chunk : id_chunks(ids)) delete_chunk(connection, chunk, removals);
}

}  // namespace tw::store::db
