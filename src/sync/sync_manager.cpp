#include "sync/sync_manager.h"

#include <optional>
#include <utility>

#include "records/account.h"
#include "store/db/accounts.h"
#include "store/db/connection.h"
#include "base/error.h"
#include "sync/attachment_indexer.h"
#include "sync/thread_names.h"

namespace tw::sync {

namespace {

// Its descriptor is all a stop signal needs; a process without one left
// stops its workers the slow way, after their current wait.
std::shared_ptr<StopSignal> new_halt() {
    try {
        return std::make_shared<StopSignal>();
    } catch (const std::exception& error) {
        log_diagnostic(std::string("a worker starts without a way to stop it at once: ") + error.what());
        return nullptr;
    }
}

}  // namespace

SyncManager::SyncManager(SyncContext context, WorkerSettings settings)
    : context_(std::move(context)), settings_(std::move(settings)) {}

SyncManager::~SyncManager() {
    for (std::int64_t account_id : worker_accounts()) stop_sync_worker(account_id);
    await_stopped_workers();
    std::list<OwnedThread> indexers;
    {
        std::lock_guard lock(indexer_mutex_);
        indexer_.reset();  // a closed channel ends the indexer's wait
        indexers.swap(indexer_threads_);
    }
    for (OwnedThread& thread : indexers) thread.join();
}

std::shared_ptr<AccountLane> SyncManager::lane_of(std::int64_t account_id) {
    std::lock_guard lock(lanes_mutex_);
    auto& lane = lanes_[account_id];
    if (!lane) lane = std::make_shared<AccountLane>();
    return lane;
}

bool WorkerThreads::finished() {
    if (worker && !worker->finished()) return false;
    const std::lock_guard lock(watcher->mutex);
    return !watcher->thread || watcher->thread->finished();
}

void WorkerThreads::join() {
    if (worker) worker->join();
    const std::lock_guard lock(watcher->mutex);
    if (watcher->thread) watcher->thread->join();
}

void SyncManager::start_sync_worker(std::int64_t account_id) {
    stop_sync_worker(account_id);
    RequestChannel channel = make_request_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto halt = new_halt();
    auto watcher = std::make_shared<WatcherSlot>();
    WorkerSettings settings = settings_;
    settings.connect.stop = halt;
    auto args = std::make_shared<WorkerArgs>(WorkerArgs{context_, std::move(settings), channel.sender,
                                                         std::move(channel.receiver), stop, account_id,
                                                         lane_of(account_id), watcher});
    WorkerThreads threads{OwnedThread::start(thread_name("tg-sync-", account_id),
                                             [args] { sync_thread(std::move(*args)); }),
                          std::move(watcher)};
    std::lock_guard lock(workers_mutex_);
    workers_.erase(account_id);
    workers_.emplace(account_id,
                     SyncWorker{std::move(channel.sender), std::move(stop), std::move(halt), std::move(threads)});
}

void SyncManager::stop_sync_worker(std::int64_t account_id) {
    std::optional<SyncWorker> worker;
    {
        std::lock_guard lock(workers_mutex_);
        const auto found = workers_.find(account_id);
        if (found != workers_.end()) {
            worker.emplace(std::move(found->second));
            workers_.erase(found);
        }
    }
    if (worker) {
        worker->stop->exchange(true);
        if (worker->halt) worker->halt->raise();
        worker->sender.send(SyncRequest::Stop);
    }
    context_.status->remove(account_id);
    if (worker) {
        const std::lock_guard lock(stopped_mutex_);
        std::erase_if(stopped_, [](WorkerThreads& threads) {
            if (!threads.finished()) return false;
            threads.join();
            return true;
        });
        stopped_.push_back(std::move(worker->threads));
    }
}

void SyncManager::await_stopped_workers() {
    std::list<WorkerThreads> stopped;
    {
        const std::lock_guard lock(stopped_mutex_);
        stopped.swap(stopped_);
    }
    for (WorkerThreads& threads : stopped) threads.join();
}

void SyncManager::wake_sync_worker(std::int64_t account_id, SyncRequest request) {
    std::lock_guard lock(workers_mutex_);
    const auto found = workers_.find(account_id);
    if (found != workers_.end()) found->second.sender.send(request);
}

void SyncManager::wake_all_sync_workers(SyncRequest request) {
    std::lock_guard lock(workers_mutex_);
    for (const auto& [id, worker] : workers_) worker.sender.send(request);
}

std::vector<std::int64_t> SyncManager::worker_accounts() const {
    std::lock_guard lock(workers_mutex_);
    std::vector<std::int64_t> ids;
    for (const auto& [id, worker] : workers_) ids.push_back(id);
    return ids;
}

void SyncManager::start_indexer() {
    RequestChannel channel = make_request_channel();
    auto receiver = std::make_shared<RequestReceiver>(std::move(channel.receiver));
    std::optional<OwnedThread> thread =
        OwnedThread::start("tg-indexer", [context = context_, receiver, wait = settings_.indexer_wait] {
            attachment_indexer(context, std::move(*receiver), wait);
        });
    if (!thread) throw Error("The attachment indexer could not be started: the system has no room for another thread");
    std::optional<RequestSender> earlier;
    std::lock_guard lock(indexer_mutex_);
    earlier = std::exchange(indexer_, std::move(channel.sender));
    // Earlier indexers that have ended give their stacks back now.
    std::erase_if(indexer_threads_, [](OwnedThread& ended) {
        if (!ended.finished()) return false;
        ended.join();
        return true;
    });
    indexer_threads_.push_back(std::move(*thread));
}

void SyncManager::wake_indexer() {
    std::lock_guard lock(indexer_mutex_);
    if (indexer_) indexer_->send(SyncRequest::Full);
}

std::shared_ptr<SyncManager> sync_manager_new(SyncContext context, WorkerSettings settings) {
    return std::make_shared<SyncManager>(std::move(context), std::move(settings));
}

void start_sync_workers(SyncManager& manager) {
    std::vector<records::Account> accounts;
    {
        auto connection = store::db::open_database(manager.context().db_path, store::db::worker_cache_kib);
        accounts = store::db::list_accounts(connection);
    }
    for (const auto& account : accounts) manager.start_sync_worker(account.id);
    manager.start_indexer();
}

}  // namespace tw::sync
