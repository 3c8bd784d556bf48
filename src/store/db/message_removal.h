#pragma once
// Deleting stored messages: their rows and search rows, with their files
// queued for removal once the caller's transaction commits.
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/db/connection.h"

namespace tw::store::db {

// The ids of "SELECT id FROM messages WHERE <condition>" with the integer as
// ?1. The condition is a fixed text of the program ("account_id = ?1",
// "folder_id = ?1"). Throws Error.
std::vector<std::int64_t> message_ids_where(Connection& connection, std::string_view condition, std::int64_t value);

// Deletes the messages' search rows and rows, 400 ids per statement, and
// queues the files of the rows that existed for removal (file_removals.h):
// they go when the caller's transaction commits, or at once outside one.
// Unknown ids are skipped. Throws Error at the first failing statement;
// earlier chunks stay deleted unless the caller's transaction rolls back.
void delete_messages(Connection& connection, const std::vector<std::int64_t>& ids);

}  // namespace tw::store::db
