#include "store/db/ops_queue.h"

#include <exception>
#include <string>

#include "store/db/query.h"

namespace tw::store::db {

void queue_op(Connection& connection, std::int64_t account_id, const records::Op& op) {
    const std::string payload = records::serialize_op(op);
    execute(connection, "INSERT INTO ops(account_id, payload) VALUES(?1, ?2)", {account_id, payload});
}

bool query_account_has_ops(Connection& connection, std::int64_t account_id) {
    return query_one(connection, "SELECT EXISTS(SELECT 1 FROM ops WHERE account_id = ?1)", {account_id},
                     read_boolean);
}

std::vector<QueuedChange> query_readable_ops(Connection& connection, std::int64_t account_id) {
    struct Stored {
        std::int64_t id;
        std::string payload;
    };
    const auto stored = query_list(connection, "SELECT id, payload FROM ops WHERE account_id = ?1", {account_id},
                                   [](const Row& row) { return Stored{row.integer(0), row.text(1)}; });
    std::vector<QueuedChange> changes;
    for (const auto& row : stored) {
        try {
            changes.push_back({row.id, records::deserialize_op(row.payload)});
        } catch (const std::exception&) {
        }
    }
    return changes;
}

}  // namespace tw::store::db
