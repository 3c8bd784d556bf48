#include "store/db/background_checkpoint.h"

#include <sqlite3.h>

namespace tw::store::db {
namespace {

// The library's own threshold for checkpoints, in log pages.
constexpr int checkpoint_pages = 1000;

}  // namespace

BackgroundCheckpoint::BackgroundCheckpoint(Connection& writer, const std::filesystem::path& db_path)
    : writer_(writer), helper_(open_database(db_path, worker_cache_kib)), thread_([this] { run(); }) {
    sqlite3_wal_hook(writer_.handle(), &BackgroundCheckpoint::on_commit, this);
}

BackgroundCheckpoint::~BackgroundCheckpoint() {
    sqlite3_wal_autocheckpoint(writer_.handle(), checkpoint_pages);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int BackgroundCheckpoint::on_commit(void* self, sqlite3*, const char*, int log_pages) {
    if (log_pages < checkpoint_pages) return SQLITE_OK;
    auto* checkpoint = static_cast<BackgroundCheckpoint*>(self);
    {
        std::lock_guard lock(checkpoint->mutex_);
        checkpoint->due_ = true;
    }
    checkpoint->wake_.notify_all();
    return SQLITE_OK;
}

void BackgroundCheckpoint::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return due_ || stopping_; });
            if (stopping_) return;
            due_ = false;
        }
        // A failed or partial checkpoint leaves the log as it is, and a
        // later one (here or the writer's own) copies it.
        sqlite3_wal_checkpoint_v2(helper_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

}  // namespace tw::store::db
