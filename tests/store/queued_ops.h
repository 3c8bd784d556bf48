/*
 * Tests built on this fixture run an action and then compare the rows it left in ops with expected
 * QueuedOp values, using targets and columns read from the same database.
 */
#pragma once
// A store test that reads back what the actions under test left behind: the
// queued records in queue order, a message's target and its columns.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "records/op.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db_test_support.h"

namespace tw::test {

struct QueuedOp {
    std::int64_t account_id;
    records::Op op;
    bool operator==(const QueuedOp&) const = default;
};

// GoogleTest calls this when a comparison fails, so the message shows the serialized operation
// instead of raw bytes.
inline void PrintTo(const QueuedOp& queued, std::ostream* out) {
    *out << queued.account_id << ": " << records::serialize_op(queued.op);
}

class QueuedOpsTest : public DbTest {
protected:
    // The message must exist, because its location is used without a check.
    records::Target target(std::int64_t message) {
        const auto row = store::db::get_message_location(db(), message);
        return {row->uid, row->message_id};
    }

    std::vector<QueuedOp> queued_ops() {
        return store::db::query_list(db(), "SELECT account_id, payload FROM ops ORDER BY id", {},
                                     [](const store::db::Row& row) {
                                         return QueuedOp{row.integer(0), records::deserialize_op(row.text(1))};
                                     });
    }

    std::int64_t column(std::int64_t message, const std::string& name) {
        // A column name can't be a bound parameter, so it is joined into the SQL; the id is bound.
        return store::db::query_one(db(), "SELECT " + name + " FROM messages WHERE id = ?1", {message},
                                    store::db::read_integer, store::db::Caching::once);
    }
};

}  // namespace tw::test
