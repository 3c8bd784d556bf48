#pragma once
// Deleting stored messages and folders on behalf of the synchronisation,
// each in its own transaction, with the message files removed only after
// the commit (store/db/file_removals.h).
#include <cstdint>
#include <vector>

#include "store/db/connection.h"

namespace tw::actions {

// Deletes the messages (rows, search rows, files). Throws Error; nothing is
// deleted then.
void delete_messages_tx(store::db::Connection& connection, const std::vector<std::int64_t>& message_ids);

// Deletes the folder's messages and then its row. Throws Error; nothing is
// deleted then.
void delete_folder_tx(store::db::Connection& connection, std::int64_t folder_id);

}  // namespace tw::actions
