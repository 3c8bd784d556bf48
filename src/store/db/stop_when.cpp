#include "store/db/stop_when.h"

#include <sqlite3.h>

#include <utility>

namespace tw::store::db {

StopWhen::StopWhen(Connection& connection, std::function<bool()> stop)
    : connection_(connection), stop_(std::move(stop)) {
    sqlite3_progress_handler(connection_.handle(), kStepsPerCheck, &StopWhen::ask, this);
}

StopWhen::~StopWhen() { sqlite3_progress_handler(connection_.handle(), 0, nullptr, nullptr); }

int StopWhen::ask(void* self) {
    const auto* stop_when = static_cast<const StopWhen*>(self);
    return stop_when->stop_() ? 1 : 0;
}

}  // namespace tw::store::db
