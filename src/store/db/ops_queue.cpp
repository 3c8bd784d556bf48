#include "store/db/ops_queue.h"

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

}  // namespace tw::store::db
