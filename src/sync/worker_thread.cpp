#include "sync/worker_thread.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/memory_tuning.h"
#include "records/account.h"
#include "records/server_endpoints.h"
#include "store/db/accounts.h"
#include "store/db/connection.h"
#include "store/secret_entries.h"
#include "sync/account_pass.h"
#include "sync/thread_names.h"

namespace tw::sync {
namespace {

using Clock = std::chrono::steady_clock;

bool stopped(const StopFlag& stop) { return stop->load(); }

// The worker's own copy of the context: once stopped, nothing it does
// reaches the page any more.
SyncContext silenced_when_stopped(SyncContext context, const StopFlag& stop) {
    context.emit = [inner = std::move(context.emit), stop](const std::string& name,
                                                           const nlohmann::ordered_json& payload) {
        if (!stopped(stop) && inner) inner(name, payload);
    };
    return context;
}

struct PassResult {
    bool ok = false;
    bool problems = false;
    std::string error;
};

PassResult run_pass_once(WorkerArgs& args, store::db::Connection& connection, CachedSession& cached,
                         SyncRequest request) {
    try {
        const auto problems =
            sync_account(args.context, connection, args.account_id, cached, request, args.settings.connect);
        return {true, !problems.empty(), {}};
    } catch (const std::exception& error) {
        return {false, false, error.what()};
    }
}

// A session that went stale while the worker waited costs no wait: the
// pass runs once more at once on a new one.
PassResult run_pass(WorkerArgs& args, store::db::Connection& connection, CachedSession& cached,
                    SyncRequest request) {
    // The pass's batches leave freed memory kept for reuse; idle, the
    // worker holds none of it.
    struct GiveBack {
        ~GiveBack() { give_back_freed_memory(); }
    } const give_back;
    const bool reused = cached.session.has_value();
    PassResult result = run_pass_once(args, connection, cached, request);
    if (result.ok || !reused || stopped(args.stop)) return result;
    cached.session.reset();
    return run_pass_once(args, connection, cached, request);
}

bool account_exists(store::db::Connection& connection, std::int64_t account_id) {
    try {
        return store::db::get_account(connection, account_id).has_value();
    } catch (const std::exception&) {
        return true;  // unknown: keep the worker, the next pass will tell
    }
}

void start_watcher(const WorkerArgs& args) {
    auto thread = OwnedThread::start(thread_name("tg-idle-", args.account_id),
                                     [context = args.context, settings = args.settings, sender = args.sender,
                                      stop = args.stop, id = args.account_id] {
                                         idle_watcher(context, settings, sender, stop, id);
                                     });
    const std::lock_guard lock(args.watcher->mutex);
    if (thread) args.watcher->thread.emplace(std::move(*thread));
}

void worker_loop(WorkerArgs& args, store::db::Connection& connection, CachedSession& cached) {
    bool force_full = true;
    bool idle_started = false;
    SyncRequest request = SyncRequest::Full;
    Clock::time_point full_due = Clock::now();
    if (stopped(args.stop)) return;
    for (;;) {
        const SyncRequest kind = force_full ? SyncRequest::Full : request;
        const PassResult result = run_pass(args, connection, cached, kind);
        if (stopped(args.stop)) return;
        std::chrono::milliseconds wait{};
        if (!result.ok) {
            cached.session.reset();
            if (!account_exists(connection, args.account_id)) return;
            set_sync_status(args.context, args.account_id, state_error, result.error);
            wait = args.settings.after_failure;
        } else {
            // A pass that went on after problems already shows them.
            if (!result.problems) set_sync_status(args.context, args.account_id, state_idle, "");
            const bool idle_ok = cached.session.has_value() && cached.caps.idle;
            if (idle_ok && !idle_started) {
                start_watcher(args);
                idle_started = true;
            }
            force_full = false;
            const auto interval = idle_ok ? args.settings.full_interval_idle : args.settings.full_interval;
            // The watcher's inbox requests must not postpone the other
            // folders for ever: a full pass stays due at its interval.
            if (kind == SyncRequest::Full) full_due = Clock::now() + interval;
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(full_due - Clock::now());
            if (wait.count() < 0) wait = std::chrono::milliseconds(0);
        }
        const WaitResult next = wait_for_request(args.receiver, wait);
        if (next.end || stopped(args.stop)) return;
        request = result.ok && Clock::now() >= full_due ? SyncRequest::Full : next.request;
    }
}

}  // namespace

bool AccountLane::take(const StopFlag& stop) {
    std::unique_lock lock(mutex_);
    while (busy_) {
        if (stopped(stop)) return false;
        freed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    busy_ = true;
    return true;
}

void AccountLane::release() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    freed_.notify_all();
}

namespace {

struct LaneHold {
    AccountLane& lane;
    ~LaneHold() { lane.release(); }
};

}  // namespace

void sync_thread(WorkerArgs args) {
    if (!args.lane->take(args.stop)) return;
    const LaneHold hold{*args.lane};
    args.context = silenced_when_stopped(std::move(args.context), args.stop);
    std::optional<store::db::Connection> connection;
    try {
        connection.emplace(store::db::open_database(args.context.db_path, store::db::worker_cache_kib));
    } catch (const std::exception& error) {
        if (!stopped(args.stop))
            set_sync_status(args.context, args.account_id, state_error, std::string("database: ") + error.what());
        return;
    }
    CachedSession cached;
    worker_loop(args, *connection, cached);
    if (cached.session) imap::logout(*cached.session);
    // stop_sync_worker removed the account's status before this worker
    // saw its flag; whatever it wrote since must not bring it back.
    if (stopped(args.stop)) args.context.status->remove(args.account_id);
}

namespace {

enum class WatchEnd { stop, retry };

// Connects, selects INBOX and idles until stopped or an error. Throws on
// any error of the database, the password store or the server.
WatchEnd watch_inbox(const SyncContext& context, const WorkerSettings& settings, const RequestSender& sender,
                     const StopFlag& stop, std::int64_t account_id) {
    std::optional<records::Account> account;
    {
        auto connection = store::db::open_database(context.db_path, store::db::worker_cache_kib);
        account = store::db::get_account(connection, account_id);
    }
    if (!account) throw Error("account removed");
    if (account->archive) return WatchEnd::stop;
    imap::ImapSession session = imap::imap_connect(
        records::imap_endpoint(*account, store::get_account_password(account_id)), settings.connect);
    session.select("INBOX");
    // Mail that came between the worker's last pass and this SELECT would
    // raise nothing in IDLE; one inbox pass now covers it.
    if (!sender.send(SyncRequest::Inbox)) {
        imap::logout(session);
        return WatchEnd::stop;
    }
    for (;;) {
        if (stopped(stop)) {
            imap::logout(session);
            return WatchEnd::stop;
        }
        session.idle(settings.idle_wait);
        if (stopped(stop) || !sender.send(SyncRequest::Inbox)) {
            imap::logout(session);
            return WatchEnd::stop;
        }
    }
}

}  // namespace

void idle_watcher(SyncContext context, WorkerSettings settings, RequestSender sender, StopFlag stop,
                  std::int64_t account_id) {
    for (;;) {
        if (stopped(stop)) return;
        try {
            if (watch_inbox(context, settings, sender, stop, account_id) == WatchEnd::stop) return;
        } catch (const std::exception&) {
            // Shown nowhere: the worker reports the account's troubles.
        }
        for (int step = 0; step < settings.watcher_retry_steps; ++step) {
            if (stopped(stop)) return;
            std::this_thread::sleep_for(settings.watcher_retry_step);
        }
    }
}

}  // namespace tw::sync
