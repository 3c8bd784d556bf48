#pragma once
// The background loop of one account: passes one after the other, at start,
// on request and on a timer, each reported in the account's status; and its
// companion that sits in IDLE on the inbox and asks for inbox passes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/named_thread.h"
#include "imap/connect.h"
#include "sync/request_channel.h"
#include "sync/sync_context.h"

namespace tw::sync {

// The waits of the worker and the watcher; tests shorten them.
struct WorkerSettings {
    std::chrono::milliseconds after_failure = std::chrono::seconds(30);
    // Between full passes when the server has IDLE, and otherwise.
    std::chrono::milliseconds full_interval_idle = std::chrono::seconds(300);
    std::chrono::milliseconds full_interval = std::chrono::seconds(90);
    // The longest IDLE before the watcher asks for an inbox pass anyway.
    std::chrono::milliseconds idle_wait = std::chrono::seconds(240);
    // After an error the watcher sleeps this many steps, checking the stop
    // flag between them, before it connects again.
    std::chrono::milliseconds watcher_retry_step = std::chrono::seconds(1);
    int watcher_retry_steps = 30;
    // The attachment indexer's longest sleep between looks at the setting.
    std::chrono::milliseconds indexer_wait = std::chrono::seconds(120);
    imap::ConnectOptions connect;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Taken by an account's worker for its whole life, so that a restarted
// worker begins only after the previous one has ended. A worker stopped
// while it waits for the lane ends without taking it.
class AccountLane {
public:
    // True once the lane is this caller's; false when `stop` was set first.
    bool take(const StopFlag& stop);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;
};

// Where a worker leaves the IDLE watcher it started, so that whoever
// stopped the worker can wait for the watcher too.
struct WatcherSlot {
    std::mutex mutex;
    std::optional<OwnedThread> thread;
};

// Everything a worker thread owns.
struct WorkerArgs {
    SyncContext context;
    WorkerSettings settings;
    RequestSender sender;  // handed on to the IDLE watcher
    RequestReceiver receiver;
    StopFlag stop;
    std::int64_t account_id = 0;
    // Held for the worker's whole life, so that a restarted worker of the
    // same account begins only after the previous one has ended.
    std::shared_ptr<AccountLane> lane;
    std::shared_ptr<WatcherSlot> watcher;
};

// Body of the thread "tg-sync-<id>": runs until stopped, until its channel
// closes, or until a failed pass finds the account gone. Never throws.
// Once stopped it leaves no status and emits nothing more.
void sync_thread(WorkerArgs args);

// Body of the thread "tg-idle-<id>": IDLE on "INBOX", sending Inbox to the
// worker whenever the server speaks and at least every idle_wait; errors
// are dropped and followed by a new attempt. Never throws.
void idle_watcher(SyncContext context, WorkerSettings settings, RequestSender sender, StopFlag stop,
                  std::int64_t account_id);

}  // namespace tw::sync
