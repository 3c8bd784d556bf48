#pragma once
// Deleting stored messages: their rows and search rows, with their files
// collected for removal after the caller's transaction commits.
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/db/connection.h"
#include "store/db/file_removals.h"

namespace tw::store::db {

// The ids of "SELECT id FROM messages WHERE <condition>" with the integer as
// ?1. The condition is a fixed text of the program ("account_id = ?1",
// "folder_id = ?1"). Throws Error.
std::vector<std::int64_t> message_ids_where(Connection& connection, std::string_view condition, std::int64_t value);

// Deletes the messages' search rows and rows, 400 ids per statement, and
// adds the files of the rows that existed to `removals`. Unknown ids are
// skipped. Throws Error at the first failing statement; earlier chunks stay
// deleted unless the caller's transaction rolls back.
void delete_messages(Connection& connection, const std::vector<std::int64_t>& ids, FileRemovals& removals);

}  // namespace tw::store::db
