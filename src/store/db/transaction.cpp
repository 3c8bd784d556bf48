#include "store/db/transaction.h"

#include <sqlite3.h>

#include "base/error.h"

namespace tw::store::db {

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.execute_batch("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!open_) return;
    // A failed COMMIT may already have ended the transaction.
    if (sqlite3_get_autocommit(connection_.handle()) != 0) return;
    try {
        connection_.execute_batch("ROLLBACK");
    } catch (const Error& error) {
        log_diagnostic(std::string("rollback failed: ") + error.what());
    }
}

void Transaction::commit() {
    connection_.execute_batch("COMMIT");
    open_ = false;
}

}  // namespace tw::store::db
