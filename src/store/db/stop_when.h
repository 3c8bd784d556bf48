#pragma once
// Stopping a connection's running statement from within: the statement
// engine asks a question every few thousand steps and gives up when the
// answer is yes.
#include <functional>

#include "store/db/connection.h"

namespace tw::store::db {

// While alive, a statement running on `connection` fails with the library's
// "interrupted" error soon after `stop` answers true; `stop` is asked on
// the connection's own thread, every kStepsPerCheck engine steps. One per
// connection at a time; the connection outlives it.
class StopWhen {
public:
    static constexpr int kStepsPerCheck = 1000;

    StopWhen(Connection& connection, std::function<bool()> stop);
    ~StopWhen();
    StopWhen(const StopWhen&) = delete;
    StopWhen& operator=(const StopWhen&) = delete;

private:
    static int ask(void* self);

    Connection& connection_;
    std::function<bool()> stop_;
};

}  // namespace tw::store::db
