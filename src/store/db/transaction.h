#pragma once
// A write transaction that is rolled back unless committed. It takes the
// write lock at its start, so two writers queue on the busy timeout instead
// of one failing when it first writes.
#include "store/db/connection.h"

namespace tw::store::db {

class Transaction {
public:
    // Throws Error when the transaction cannot start.
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back when commit was not reached; a failure there is only logged.
    ~Transaction();

    // Throws Error when the commit fails; the destructor then rolls back.
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace tw::store::db
