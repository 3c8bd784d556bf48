#pragma once
// Checkpoints of a busy writer's log done on a thread of their own.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "store/db/connection.h"

namespace tw::store::db {

// While it lives, the writer's log is copied into the database file (and
// both synced) by a helper thread with its own connection, instead of by
// the writer at the end of a commit: the writer goes on with its next
// transaction meanwhile. A checkpoint starts whenever the log has grown by
// the library's usual threshold; the writer's own checkpoints return when
// this ends. The checkpoints are the library's own (PASSIVE), so what a
// commit guarantees is unchanged.
class BackgroundCheckpoint {
public:
    // Opening the helper's connection may fail (Error); the writer then
    // keeps checkpointing itself.
    BackgroundCheckpoint(Connection& writer, const std::filesystem::path& db_path);
    ~BackgroundCheckpoint();
    BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
    BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

private:
    static int on_commit(void* self, sqlite3* handle, const char* schema, int log_pages);
    void run();

    Connection& writer_;
    Connection helper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above is in place
};

}  // namespace tw::store::db
