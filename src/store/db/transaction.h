#pragma once
// A write transaction that is rolled back unless committed. It takes the
// write lock at its start, so two writers queue on the busy timeout instead
// of one failing when it first writes. The message files follow it
// (store/db/file_removals.h): those written under it are removed when it
// rolls back, those of rows it deleted after it commits.
#include "store/db/connection.h"

namespace tw::store::db {

class Transaction {
public:
    // Throws Error when the transaction cannot start.
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back when commit was not reached, first removing the files
    // written under it; a failure there is only logged.
    ~Transaction();

    // Throws Error when the commit fails; the destructor then rolls back.
    // After the commit, removes the files of the rows it deleted.
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace tw::store::db
