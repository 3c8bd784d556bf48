#include "store/db/savepoint.h"

#include <utility>

#include "base/error.h"

namespace tw::store::db {

Savepoint::Savepoint(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {
    connection_.execute_batch("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (!open_) return;
    try {
        connection_.execute_batch("ROLLBACK TO " + name_ + "; RELEASE " + name_);
    } catch (const Error& error) {
        log_diagnostic(std::string("could not undo a failed step: ") + error.message());
    }
}

void Savepoint::keep() {
    connection_.execute_batch("RELEASE " + name_);
    open_ = false;
}

}  // namespace tw::store::db
