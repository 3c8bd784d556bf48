#pragma once
// The running client's shared state, made once by the normal start and
// borrowed by every command: the data folder, the synchronisation control
// (whose context holds the event sink), the commands' one database
// connection, the turns of the windows' searches, the stash of values
// handed between windows and the set of files that may be attached. The remote-access state joins it with the
// remote access server.
#include <filesystem>
#include <list>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db/connection.h"
#include "store/search/search_turns.h"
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

// Values handed from one window to the next, by key, each taken once. It
// holds at most kCapacity values: a new one pushes out the oldest, so that
// values nobody took cannot pile up, and a burst of puts never loses the
// value a window is about to take.
class Stash {
public:
    static constexpr std::size_t kCapacity = 16;

    // Stores the value under a new random key (a UUID text) and answers it.
    std::string put(nlohmann::json value);
    // Removes and answers the value of `key`; nothing when there is none.
    std::optional<nlohmann::json> take(const std::string& key);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, nlohmann::json>> entries_;  // oldest first
};

// The canonical form of an absolute path without ".." steps that resolves
// to an existing regular file (not a folder, device or FIFO); else nothing.
std::optional<std::filesystem::path> canonical_regular_file(const std::filesystem::path& path);

// Canonical paths of the files a draft may attach: picked in this
// program's file dialog or dropped on a compose window. Only regular files
// are taken: a device or a FIFO named by a drop never becomes attachable.
class AttachableFiles {
public:
    // Adds the canonical_regular_file of each path; skips paths that have
    // none.
    void allow(const std::vector<std::filesystem::path>& paths);
    // True when the canonical_regular_file of `path` was allowed.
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
    store::search::SearchTurns searches;  // of each window, the newest stops the others
    Stash stash;
    AttachableFiles attachable;
};

}  // namespace tw::app
