#include "store/db/transaction.h"

#include "base/error.h"
#include "store/db/file_removals.h"

namespace tw::store::db {

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.execute_batch("BEGIN IMMEDIATE");
    connection_.transaction_files().abandoned();
}

Transaction::~Transaction() {
    if (!open_) return;
    TransactionFiles& files = connection_.transaction_files();
    // A failed COMMIT may already have ended the transaction and given up
    // the write lock: another connection may have taken the ids of the rows
    // by now, so their files stay, for the next start to sort out.
    if (!connection_.in_transaction()) {
        files.abandoned();
        return;
    }
    // Removed while the write lock still keeps the ids from other writers.
    files.remove_written_since(0);
    try {
        connection_.execute_batch("ROLLBACK");
    } catch (const Error& error) {
        log_diagnostic(std::string("rollback failed: ") + error.what());
    }
    files.settled();
}

void Transaction::commit() {
    connection_.execute_batch("COMMIT");
    open_ = false;
    files_committed(connection_);
}

}  // namespace tw::store::db
