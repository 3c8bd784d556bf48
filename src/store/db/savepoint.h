#pragma once
// A savepoint inside the caller's transaction: one step that either keeps
// all its changes or none of them, while the transaction goes on.
#include <string>

#include "store/db/connection.h"

namespace tw::store::db {

class Savepoint {
public:
    // `name` is the program's own identifier. Throws Error when the
    // savepoint cannot be set.
    Savepoint(Connection& connection, std::string name);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    // Undoes the step's changes unless it was kept; a failure there is
    // only logged.
    ~Savepoint();

    // Keeps the step's changes in the transaction. Throws Error.
    void keep();

private:
    Connection& connection_;
    std::string name_;
    bool open_ = true;
};

}  // namespace tw::store::db
