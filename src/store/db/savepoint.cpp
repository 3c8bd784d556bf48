#include "store/db/savepoint.h"

#include <utility>

#include "base/error.h"
#include "store/db/file_removals.h"

namespace tw::store::db {

Savepoint::Savepoint(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {
    connection_.execute_batch("SAVEPOINT " + name_);
    written_mark_ = connection_.transaction_files().mark();
}

Savepoint::~Savepoint() {
    if (!open_) return;
    // The step's files go while the write lock still keeps their ids.
    connection_.transaction_files().remove_written_since(written_mark_);
    try {
        connection_.execute_batch("ROLLBACK TO " + name_ + "; RELEASE " + name_);
    } catch (const Error& error) {
        log_diagnostic(std::string("could not undo a failed step: ") + error.message());
    }
    // Undone outside any transaction, the savepoint was the transaction.
    if (!connection_.in_transaction()) connection_.transaction_files().settled();
}

void Savepoint::keep() {
    connection_.execute_batch("RELEASE " + name_);
    open_ = false;
    // Released outside any transaction, the savepoint was the transaction.
    if (!connection_.in_transaction()) store::db::files_committed(connection_);
}

}  // namespace tw::store::db
