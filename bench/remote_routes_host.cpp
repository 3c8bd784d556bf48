// The running desktop client as the host of remote viewers, for
// remote_routes_bench.py: the Desktop started as the program starts it (the
// store opened with its key from the keyring, the shared state, the
// program's routes on the async run time's threads and blocking pool, the
// remote access server, the main window), over a store of one account whose
// mail password is in the keyring.
//
//   remote_routes_host --prepare DIR [--count N]
//       makes the data folder DIR: a new store (its key in the keyring) with
//       N messages (default 50,000) in the inbox of account 1, whose address
//       is b@example.test and whose password "bench horse battery staple"
//       is saved in the keyring; remote access on.
//   remote_routes_host --serve DIR
//       starts the client on DIR with remote access on a free port, prints
//       "listening PORT" once the main window's page has loaded, then reads
//       commands, one a line, and answers each with one line:
//         dispatch SECONDS CALLS OFFSET LIMIT
//           list_messages of the inbox through the desktop's command
//           dispatcher (as the window's page calls it), CALLS at a time for
//           SECONDS: "dispatch RATE P50_MS P99_MS COUNT FAILED"
//         keyring CALLS
//           the account's saved password read CALLS times one after another,
//           as sign-in reads it: "keyring P50_MS P99_MS"
//         emit SECONDS RATE KIND FILE
//           events of account 1 ("mail-changed" or "sync-status") through
//           the sync workers' functions and so the program's own event sink,
//           RATE a second for SECONDS from a thread of their own; the time
//           each was sent (steady_clock ns by sequence number) goes to FILE:
//           "emitted COUNT BEHIND_MS" (see paced_events.h)
//         pipe PATH STREAMS SECONDS RATE KIND FILE
//           the same events sent the same way, and their frames written
//           straight to STREAMS local sockets connected to PATH, no server
//           between: "piped COUNT BEHIND_MS"
//       and ends when its standard input does.
// Needs a keyring session and a display (tests/peers/with-keyring.sh,
// tests/peers/with-display.sh).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "base/memory_tuning.h"
#include "bench_client.h"
#include "list_corpus.h"
#include "paced_events.h"
#include "remote/remote_settings.h"
#include "shellkit/application.h"
#include "store/open_store.h"
#include "store/secret_entries.h"

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 50'000;
constexpr const char* kPassword = "bench horse battery staple";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::tcp::v4(), 0});
    return acceptor.local_endpoint().port();
}

db::Connection open_commands_connection(const fs::path& data_dir) {
    return db::open_database(data_dir / "tanglewick.db", db::commands_cache_kib);
}

void prepare(const fs::path& data_dir, int count) {
    fs::create_directories(data_dir);
    ::chmod(data_dir.c_str(), 0700);
    tw::store::open_store(data_dir);
    db::Connection connection = open_commands_connection(data_dir);
    db::migrate(connection);
    tw::bench::fill_list_corpus(connection, count);
    // The account's servers refuse at once, so that its sync worker only
    // waits between tries.
    connection.execute_batch("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = 1, smtp_host = '127.0.0.1', "
                             "smtp_port = 1");
    tw::store::set_account_password(1, kPassword);
}

// Calls of one command through the desktop's dispatcher, `calls` at a time
// from the main thread as the shell hands a page's calls over, each answered
// on whichever thread ran it.
class DispatchLoad {
public:
    DispatchLoad(tw::app::Desktop& desktop, nlohmann::json args) : desktop_(desktop), args_(std::move(args)) {}

    std::string run(double seconds, int calls) {
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        int in_flight = 0;
        std::unique_lock lock(mutex_);
        while (Clock::now() < end) {
            while (in_flight < calls) {
                lock.unlock();
                dispatch_one();
                lock.lock();
                ++in_flight;
            }
            answered_.wait(lock, [&] { return finished_ > 0; });
            in_flight -= finished_;
            finished_ = 0;
        }
        answered_.wait(lock, [&] { return finished_ == in_flight; });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::ostringstream out;
        out << "dispatch " << static_cast<double>(latencies_.size()) / elapsed << ' ' << percentile(latencies_, 0.5)
            << ' ' << percentile(latencies_, 0.99) << ' ' << latencies_.size() << ' ' << failed_;
        return out.str();
    }

private:
    void dispatch_one() {
        const auto began = Clock::now();
        tw::shell::Reply reply("main", [this, began](std::string answer) {
            const double took = ms_since(began);
            std::lock_guard lock(mutex_);
            latencies_.push_back(took);
            if (answer.rfind("{\"ok\":", 0) != 0) ++failed_;
            ++finished_;
            answered_.notify_one();
        });
        tw::shell::PageCall call{"list_messages", args_, reply};
        tw::commands::invoke_handler(desktop_, call);
    }

    tw::app::Desktop& desktop_;
    const nlohmann::json args_;
    std::mutex mutex_;
    std::condition_variable answered_;
    int finished_ = 0;              // guarded by mutex_
    int failed_ = 0;                // guarded by mutex_
    std::vector<double> latencies_;  // guarded by mutex_
};

std::string keyring_reads(int calls) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        const auto began = Clock::now();
        (void)tw::store::get_account_password(1);
        times.push_back(ms_since(began));
    }
    std::ostringstream out;
    out << "keyring " << percentile(times, 0.5) << ' ' << percentile(times, 0.99);
    return out.str();
}

std::string run_command(tw::app::Desktop& desktop, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "dispatch") {
        double seconds = 0;
        int calls = 0;
        std::int64_t offset = 0, limit = 0;
        in >> seconds >> calls >> offset >> limit;
        const nlohmann::json args = {{"view", {{"account_id", 1}, {"kind", "role"}, {"role", "inbox"}}},
                                     {"offset", offset},
                                     {"limit", limit}};
        return DispatchLoad(desktop, args).run(seconds, calls);
    }
    if (verb == "keyring") {
        int calls = 0;
        in >> calls;
        return keyring_reads(calls);
    }
    if (verb == "emit") {
        double seconds = 0;
        int rate = 0;
        std::string kind, file;
        in >> seconds >> rate >> kind >> file;
        return tw::bench::answer_or_failure([&] {
            return tw::bench::emit_sync_events(desktop, seconds, rate, tw::bench::sync_event_named(kind), file);
        });
    }
    if (verb == "pipe") {
        std::string path, kind, file;
        int streams = 0, rate = 0;
        double seconds = 0;
        in >> path >> streams >> seconds >> rate >> kind >> file;
        return tw::bench::answer_or_failure([&] {
            return tw::bench::pipe_sync_events(desktop, path, streams, seconds, rate, tw::bench::sync_event_named(kind), file);
        });
    }
    return "unknown " + verb;
}

[[noreturn]] void serve(const fs::path& data_dir) {
    tw::tune_allocator();  // as the program's own start does
    const std::uint16_t port = free_port();
    {
        db::Connection connection = open_commands_connection(data_dir);
        tw::remote::save_remote_settings(connection, {.port = port, .enabled = true, .lan_only = true});
    }
    tw::bench::StartedClient client(data_dir);
    tw::app::Desktop& desktop = *client.desktop;
    std::cout << "listening " << port << std::endl;

    // Commands are read on a thread of their own and run on the main
    // thread, where the shell calls the dispatcher; the loop runs between.
    std::atomic<bool> input_ended{false};
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            desktop.post_to_main([&desktop, line] { std::cout << run_command(desktop, line) << std::endl; });
        }
        input_ended = true;
        g_main_context_wakeup(nullptr);
    });
    while (!input_ended) g_main_context_iteration(nullptr, TRUE);
    reader.join();
    std::fflush(nullptr);
    std::_Exit(0);  // the client's workers run until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() < 2) throw std::runtime_error("usage: remote_routes_host --prepare|--serve DIR [--count N]");
        const fs::path data_dir = fs::absolute(args[1]);
        // The secret store's entries are those of this data folder.
        ::setenv("TANGLEWICK_DATA_DIR", data_dir.c_str(), 1);
        if (args[0] == "--prepare") {
            prepare(data_dir, args.size() == 4 && args[2] == "--count" ? std::stoi(args[3]) : kMessages);
            return 0;
        }
        if (args[0] == "--serve") serve(data_dir);
        throw std::runtime_error("unknown mode " + args[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
