#pragma once
// A savepoint inside the caller's transaction: one step that either keeps
// all its changes or none of them, while the transaction goes on. Message
// files written under it are removed again when it is undone.
#include <cstddef>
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
    // Undoes the step's changes, its message files included, unless it was
    // kept; a failure there is only logged.
    ~Savepoint();

    // Keeps the step's changes in the transaction. Throws Error.
    void keep();

private:
    Connection& connection_;
    std::string name_;
    std::size_t written_mark_ = 0;
    bool open_ = true;
};

}  // namespace tw::store::db
