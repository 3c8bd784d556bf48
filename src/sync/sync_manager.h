#pragma once
// The one object through which the rest of the program steers the
// background mail work: one worker per account, started, restarted,
// stopped and woken by account id, and the attachment indexer.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/stop_signal.h"
#include "sync/request_channel.h"
#include "sync/sync_context.h"
#include "sync/worker_thread.h"

namespace tw::sync {

// A worker's thread and the slot of the IDLE watcher it may start.
struct WorkerThreads {
    std::optional<OwnedThread> worker;
    std::shared_ptr<WatcherSlot> watcher;

    bool finished();
    // The worker first: once it has ended it starts no watcher any more.
    void join();
};

struct SyncWorker {
    RequestSender sender;
    StopFlag stop;
    // Ends the worker's and its watcher's network waits at once (none when
    // the system had no descriptor left for it).
    std::shared_ptr<StopSignal> halt;
    WorkerThreads threads;
};

class SyncManager {
public:
    SyncManager(SyncContext context, WorkerSettings settings);
    // Stops every worker and the indexer and waits for all their threads,
    // so that none outlives the manager (nor the program).
    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    const SyncContext& context() const { return context_; }
    // The settings every worker gets, among them how to reach the servers,
    // which short IMAP sessions of the commands use as well.
    const WorkerSettings& settings() const { return settings_; }

    // Stops the account's worker if any, then registers and starts a new
    // one on the thread "tg-sync-<id>". It begins its first pass only after
    // the previous worker of the account has ended. Never fails: when no
    // thread can be started the entry stays and requests go nowhere.
    void start_sync_worker(std::int64_t account_id);
    // Unregisters the account's worker, sets its stop flag, sends Stop, and
    // removes the account's status. Does not wait, but the worker's and its
    // watcher's network waits end at once (the pass then fails unseen, its
    // open batch rolled back): both end promptly.
    void stop_sync_worker(std::int64_t account_id);
    // Waits until the threads of every worker stopped so far have ended.
    void await_stopped_workers();
    // Sends the request to the account's worker when one is registered.
    void wake_sync_worker(std::int64_t account_id, SyncRequest request);
    void wake_all_sync_workers(SyncRequest request);
    // The accounts that have a registered worker, ascending.
    std::vector<std::int64_t> worker_accounts() const;

    // Starts the thread "tg-indexer" on a new wake channel; an earlier
    // indexer's channel closes, which ends that thread (it is joined with
    // the manager). Throws Error when no thread can be started.
    void start_indexer();
    // Wakes the indexer; nothing before start_indexer.
    void wake_indexer();

private:
    std::shared_ptr<AccountLane> lane_of(std::int64_t account_id);

    SyncContext context_;
    WorkerSettings settings_;
    mutable std::mutex workers_mutex_;
    std::map<std::int64_t, SyncWorker> workers_;
    // Stopped workers' threads not yet joined; those that ended are joined
    // whenever a worker stops, so that their stacks go back.
    std::mutex stopped_mutex_;
    std::list<WorkerThreads> stopped_;
    std::mutex lanes_mutex_;
    std::map<std::int64_t, std::shared_ptr<AccountLane>> lanes_;
    // The indexer's wake channel: what is sent on it means only "look again";
    // its threads, the current one last.
    std::mutex indexer_mutex_;
    std::optional<RequestSender> indexer_;
    std::list<OwnedThread> indexer_threads_;
};

// A manager with no workers; shared by every caller for the process's life.
std::shared_ptr<SyncManager> sync_manager_new(SyncContext context, WorkerSettings settings = {});

// Starts one worker per stored account (archived ones too), in list order,
// then the attachment indexer. Throws Error: the texts of opening the
// database, listing the accounts or starting the indexer's thread.
void start_sync_workers(SyncManager& manager);

}  // namespace tw::sync
