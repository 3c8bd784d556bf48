#pragma once
// The commands' one database connection, kept with the mutex that guards it.
#include <mutex>
#include <utility>

#include "store/db/connection.h"

namespace tw::state {

// One holder at a time, for a group of database steps (never across
// network, dialog or secret-store work).
class SharedConnection {
public:
    explicit SharedConnection(store::db::Connection connection) : connection_(std::move(connection)) {}

    class Guard {
    public:
        store::db::Connection& operator*() { return *connection_; }
        store::db::Connection* operator->() { return connection_; }

    private:
        friend class SharedConnection;
        Guard(std::mutex& mutex, store::db::Connection& connection) : lock_(mutex), connection_(&connection) {}
        std::unique_lock<std::mutex> lock_;
        store::db::Connection* connection_;
    };

    // Waits for the connection and holds it until the guard goes.
    Guard lock() { return Guard(mutex_, connection_); }

private:
    std::mutex mutex_;
    store::db::Connection connection_;
};

}  // namespace tw::state
