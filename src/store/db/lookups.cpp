#include "store/db/lookups.h"

#include <span>
#include <string>

#include "store/db/query.h"

namespace tw::store::db {

std::optional<std::optional<std::int64_t>> query_folder_uidvalidity(Connection& connection,
                                                                    std::int64_t folder_id) {
    return query_row(connection, "SELECT uidvalidity FROM folders WHERE id = ?1", {folder_id},
                     [](const Row& row) { return row.optional_integer(0); });
}

std::optional<FlaggedDate> query_flagged_date(Connection& connection, std::int64_t message_id) {
    return query_row(connection, "SELECT flagged, date FROM messages WHERE id = ?1", {message_id},
                     [](const Row& row) { return FlaggedDate{row.boolean(0), row.integer(1)}; });
}

std::optional<std::int64_t> query_message_date(Connection& connection, std::int64_t message_id) {
    return query_row(connection, "SELECT date FROM messages WHERE id = ?1", {message_id}, read_integer);
}

std::optional<bool> query_message_answered(Connection& connection, std::int64_t message_id) {
    return query_row(connection, "SELECT answered FROM messages WHERE id = ?1", {message_id}, read_boolean);
}

std::optional<std::int64_t> query_folder_account(Connection& connection, std::int64_t folder_id) {
    return query_row(connection, "SELECT account_id FROM folders WHERE id = ?1", {folder_id}, read_integer);
}

bool query_messages_outside_scope(Connection& connection, const std::vector<std::int64_t>& message_ids,
                                  const AccountScope& scope) {
    const std::string condition = account_scope_sql(scope, "account_id");
    for (const std::span<const std::int64_t> chunk : id_chunks(message_ids)) {
        const std::string sql = "SELECT EXISTS(SELECT 1 FROM messages WHERE id IN (" + joined_ids(chunk) +
                                ") AND NOT (" + condition + "))";
        if (query_one(connection, sql, {}, read_boolean, Caching::once)) return true;
    }
    return false;
}

std::int64_t query_local_message_count(Connection& connection) {
    return query_one(connection,
                     "SELECT count(*) FROM messages m JOIN folders f ON f.id = m.folder_id WHERE f.local = 1", {},
                     read_integer);
}

std::int64_t query_folder_message_count(Connection& connection, std::int64_t folder_id) {
    return query_one(connection, "SELECT count(*) FROM messages WHERE folder_id = ?1", {folder_id}, read_integer);
}

std::optional<std::int64_t> query_device_account(Connection& connection, std::string_view token_hash,
                                                 std::string_view device_id) {
    return query_row(connection,
                     "SELECT d.account_id FROM remote_devices d JOIN accounts a ON a.id = d.account_id "
                     "WHERE d.token_hash = ?1 AND d.device_id = ?2",
                     {token_hash, device_id}, read_integer);
}

std::vector<std::int64_t> query_folder_uid_message_ids(Connection& connection, std::int64_t folder_id) {
    return query_list(connection, "SELECT id FROM messages WHERE folder_id = ?1 AND uid IS NOT NULL", {folder_id},
                      read_integer);
}

}  // namespace tw::store::db
