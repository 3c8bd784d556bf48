#pragma once
// The queue of changes for the IMAP servers: each change the user makes to
// server mail is applied locally and queued here as one row, to be replayed
// by the account's worker in queue order.
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/op.h"
#include "store/db/connection.h"

namespace tw::store::db {

// Queues the change for the account (tries 0). Opens no transaction and
// wakes no worker: the caller does both. Throws Error.
void queue_op(Connection& connection, std::int64_t account_id, const records::Op& op);

// True when changes of the account are waiting. Throws Error.
bool query_account_has_ops(Connection& connection, std::int64_t account_id);

struct QueuedChange {
    std::int64_t id = 0;  // the row, for rewriting its payload
    records::Op op;
};

// The account's queued changes whose payload can be read; an unreadable
// payload is skipped, left for the replay to drop. Throws Error.
std::vector<QueuedChange> query_readable_ops(Connection& connection, std::int64_t account_id);

// After a server mailbox was renamed from `old_path` to `new_path`: every
// queued change of the account that names `old_path`, or a path inside it
// (`old_path`, `delim` and more; none without a delimiter), as its folder or
// destination names the new path instead. Run inside the transaction that
// renames the folder's row. Throws Error.
void rename_queued_folder_paths(Connection& connection, std::int64_t account_id, std::string_view old_path,
                                std::string_view new_path, std::string_view delim);

}  // namespace tw::store::db
