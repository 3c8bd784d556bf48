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
//   remote_routes_host --prepare-corpus DIR QUERIES [--count N]
//       the same over N messages of the seeded corpus (corpus_store.h:
//       parsed, sealed into message files and indexed as the download
//       stores them) in account 1, reader@example.test, with the same
//       password; writes to QUERIES the search queries picked from it
//       (query_classes), as JSON.
//   remote_routes_host --add-attachment DIR FILE
//       adds to the inbox of the prepared DIR one message whose only
//       attachment, bench.bin, holds the bytes of FILE (base64 in the
//       message, sealed in its message file as synced mail is); prints
//       "message ID".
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
//         seal MIB ROUNDS
//           MIB MiB of random bytes sealed into the staging area ROUNDS
//           times, a 256 KiB piece at a time as an upload is, through to
//           the file durably in place: "seal BEST_MIB_S MEDIAN_MIB_S"
//       and ends when its standard input does.
// Needs a keyring session and a display (tests/peers/with-keyring.sh,
// tests/peers/with-display.sh).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/memory_tuning.h"
#include "bench_client.h"
#include "corpus_store.h"
#include "list_corpus.h"
#include "paced_events.h"
#include "remote/remote_settings.h"
#include "shellkit/application.h"
#include "store/db/query.h"
#include "store/message_files.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "store/staging_files.h"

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

// The account's servers refuse at once, so that its sync worker only waits
// between tries; its password is the benchmark's.
void refuse_servers_and_save_password(db::Connection& connection) {
    connection.execute_batch("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = 1, smtp_host = '127.0.0.1', "
                             "smtp_port = 1");
    tw::store::set_account_password(1, kPassword);
}

db::Connection new_store(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    ::chmod(data_dir.c_str(), 0700);
    tw::store::open_store(data_dir);
    db::Connection connection = open_commands_connection(data_dir);
    db::migrate(connection);
    return connection;
}

void prepare(const fs::path& data_dir, int count) {
    db::Connection connection = new_store(data_dir);
    tw::bench::fill_list_corpus(connection, count);
    refuse_servers_and_save_password(connection);
}

void prepare_corpus(const fs::path& data_dir, const fs::path& queries, int count) {
    new_store(data_dir);
    tw::bench::fill_corpus_store(data_dir, count);
    db::Connection connection = open_commands_connection(data_dir);
    refuse_servers_and_save_password(connection);
    std::ofstream(queries) << tw::bench::query_classes(data_dir, count, 8).dump();
}

// The file's bytes as a message's one attachment, base64 in lines of 76.
std::string attachment_message(const std::string& bytes) {
    const std::string encoded = tw::base64_encode(std::string_view(bytes));
    std::string raw =
        "From: Ann <ann@example.test>\r\nTo: b@example.test\r\nSubject: the measurements\r\n"
        "Message-ID: <bench-attachment@example.test>\r\nDate: Mon, 7 Oct 2024 10:00:00 +0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\n"
        "Content-Type: text/plain\r\n\r\nsee attached\r\n--b1\r\n"
        "Content-Type: application/octet-stream; name=bench.bin\r\n"
        "Content-Disposition: attachment; filename=bench.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    raw.reserve(raw.size() + encoded.size() * 78 / 76 + 64);
    for (std::size_t at = 0; at < encoded.size(); at += 76) raw.append(encoded, at, 76).append("\r\n");
    return raw.append("--b1--\r\n");
}

void add_attachment(const fs::path& data_dir, const fs::path& file) {
    std::string bytes(fs::file_size(file), '\0');
    std::FILE* in = std::fopen(file.c_str(), "rb");
    const bool read = in && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in) std::fclose(in);
    if (!read) throw std::runtime_error("cannot read " + file.string());
    tw::store::open_store(data_dir);
    const std::string raw = attachment_message(bytes);
    db::Connection connection = open_commands_connection(data_dir);
    const std::int64_t id = db::query_one(connection, "SELECT COALESCE(MAX(id), 0) + 1 FROM messages", {}, db::read_integer);
    // Indexed already, so that no attachment indexing runs while measuring.
    db::execute(connection,
                "INSERT INTO messages(id, account_id, folder_id, subject, from_name, from_addr, to_text, date, size, "
                "has_attach, att_indexed) VALUES(?1, 1, 1, 'the measurements', 'Ann', 'ann@example.test', "
                "'b@example.test', 1728295200, ?2, 1, 1)",
                {id, static_cast<std::int64_t>(raw.size())});
    tw::store::write_message_file(data_dir, 1, id, raw);
    std::cout << "message " << id << std::endl;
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

// Sealing alone, as an upload seals what it reads: pieces of 256 KiB.
std::string seal_rounds(const fs::path& data_dir, int mib, int rounds) {
    std::mt19937_64 random(7);
    std::string bytes(static_cast<std::size_t>(mib) << 20, '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, 8);
    }
    const fs::path folder = data_dir / "staging" / "bench-seal";
    fs::create_directories(folder);
    std::vector<double> rates;
    for (int round = 0; round < rounds; ++round) {
        const auto began = Clock::now();
        {
            tw::store::SealedFileWriter writer(data_dir, folder / "sealed.bin");
            for (std::size_t at = 0; at < bytes.size(); at += 256 * 1024) {
                writer.write(std::string_view(bytes).substr(at, 256 * 1024));
            }
            writer.commit();
        }
        rates.push_back(mib / (ms_since(began) / 1000));
        fs::remove(folder / "sealed.bin");
    }
    fs::remove_all(folder);
    std::ostringstream out;
    out << "seal " << percentile(rates, 1.0) << ' ' << percentile(rates, 0.5);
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
    if (verb == "seal") {
        int mib = 0, rounds = 0;
        in >> mib >> rounds;
        return seal_rounds(desktop.data_dir(), mib, rounds);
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
        if (args[0] == "--prepare-corpus" && args.size() >= 3) {
            prepare_corpus(data_dir, args[2], args.size() == 5 && args[3] == "--count" ? std::stoi(args[4]) : kMessages);
            return 0;
        }
        if (args[0] == "--add-attachment" && args.size() == 3) {
            add_attachment(data_dir, args[2]);
            return 0;
        }
        if (args[0] == "--serve") serve(data_dir);
        throw std::runtime_error("unknown mode " + args[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
