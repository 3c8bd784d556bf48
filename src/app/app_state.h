#pragma once
// The running client's shared state, made once by the normal start and
// borrowed by every command: the data folder, the synchronisation control
// (whose context holds the event sink), the commands' one database
// connection, the stash of values handed between windows and the set of
// files that may be attached. The remote-access state joins it with the
// remote access server.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db/connection.h"
#include "sync/sync_manager.h"

namespace tw::app {

// The commands' database connection: one at a time, for a group of
// database steps (never across network, dialog or secret-store work).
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

// Values handed from one window to the next, by key.
struct Stash {
    std::mutex mutex;
    std::map<std::string, nlohmann::json> entries;
};

// Canonical paths of the files a draft may attach: picked in this
// program's file dialog or dropped on a compose window.
class AttachableFiles {
public:
    // Adds each path that can be made canonical (an existing file); skips
    // the others.
    void allow(const std::vector<std::filesystem::path>& paths);
    // True when the canonical form of `path` was allowed.
    bool allowed(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> paths_;
};

struct AppState {
    AppState(std::filesystem::path dir, std::shared_ptr<sync::SyncManager> manager, store::db::Connection connection)
        : data_dir(std::move(dir)), sync(std::move(manager)), db(std::move(connection)) {}

    const std::filesystem::path data_dir;
    const std::shared_ptr<sync::SyncManager> sync;
    SharedConnection db;
    Stash stash;
    AttachableFiles attachable;
};

}  // namespace tw::app
