// Speed of the first download of a realistic mailbox: a fresh data
// directory synchronises every folder of the seeded corpus (mail_corpus.h:
// four folders, median about 9.4 KB, mean about 107 KB, one message in ten
// with a document) from the test Dovecot over IMAPS, every message fetched,
// parsed, sealed, indexed and committed; beside it mbsync pulls the same
// mailbox into a Maildir with fsync on. Dovecot and both clients are pinned
// to the same cores; the two sides take turns (pairs, the order alternating)
// and each pair prints its ratio, with CPU time and peak resident memory.
// Run through bench/run.sh, or by hand while the dovecot_full peer runs:
//   tests/peers/with-keyring.sh <build>/bench/sync_download_bench
//       <build>/test-peers/dovecot_full.json [--count N] [--pairs P]
//       [--cores 0-3] [--work DIR] [--keep] [--before BIN]  (one line)
// --before runs a second build's client (another sync_download_bench) as a
// third side of every pair, so that a change is measured against the code
// before it in the same run.
// --keep leaves the filled mailbox on the server and prints its user, so that
// the client side can be run alone (under a profiler):
//   tests/peers/with-keyring.sh <build>/bench/sync_download_bench --client
//       <build>/test-peers/dovecot_full.json USER PASSWORD NEW_DATA_DIR
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/memory_tuning.h"
#include "base/parallel_for.h"
#include "bench_process.h"
#include "imap/connect.h"
#include "mail_corpus.h"
#include "records/account.h"
#include "records/server_endpoints.h"
#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "sync/account_pass.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Peer {
    nlohmann::json description;
    std::string user;
    std::string password;
};

struct Options {
    fs::path peer_file;
    int count = 10000;
    int pairs = 2;
    std::string cores = "0-3";
    fs::path work;
    bool keep = false;  // leaves the filled mailbox on the server, for profiling the client alone
    fs::path before;    // another build's benchmark, whose client runs as a third side
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string doveadm(const Peer& peer) {
    std::string command;
    for (const auto& part : peer.description["doveadm"]) command += quoted(part.get<std::string>()) + " ";
    return command;
}

tw::records::Account account_of(const Peer& peer) {
    tw::records::Account account;
    account.name = account.email = account.username = peer.user;
    account.auth_type = "password";
    account.imap_host = "localhost";
    account.imap_port = peer.description["ports"]["imaps"].get<std::uint16_t>();
    account.imap_security = "tls";
    return account;
}

tw::imap::ConnectOptions options_of(const Peer& peer) {
    tw::imap::ConnectOptions options;
    options.extra_ca_file = peer.description["ca_cert"].get<std::string>();
    return options;
}

Peer read_peer(const fs::path& description_file) {
    Peer peer;
    std::ifstream(description_file) >> peer.description;
    return peer;
}

// A user of its own, added to the running server's user list.
Peer new_user(const fs::path& description_file) {
    Peer peer = read_peer(description_file);
    peer.user = "bench-" + std::to_string(getpid()) + "@example.test";
    peer.password = "bench-password";
    const auto list = fs::path(peer.description["config"].get<std::string>()).parent_path() / "users.passwd";
    std::ofstream(list, std::ios::app) << peer.user << ":{PLAIN}" << peer.password << "\n";
    for (int attempt = 0;; ++attempt) {
        try {
            auto session = tw::imap::imap_connect(
                tw::records::imap_endpoint(account_of(peer), tw::SecretText(peer.password)), options_of(peer));
            tw::imap::logout(session);
            return peer;
        } catch (const std::exception&) {
            if (attempt > 50) throw;
            fs::last_write_time(list, fs::last_write_time(list) + std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

fs::path maildir_of(const Peer& peer) {
    return fs::path(peer.description["mail_dir"].get<std::string>()) / peer.user / "Maildir";
}

fs::path folder_dir(const fs::path& maildir, std::string_view folder) {
    return folder == "INBOX" ? maildir : maildir / ("." + std::string(folder));
}

// Writes the corpus straight into the user's Maildir as delivered mail (the
// file names carry the sizes, the file times the delivery times) and prints
// its shape.
void fill_mailbox(const Peer& peer, int count) {
    run(doveadm(peer) + "mailbox status -u " + quoted(peer.user) + " messages INBOX >/dev/null");
    const fs::path maildir = maildir_of(peer);
    for (const auto folder : tw::bench::corpus_folders) {
        if (folder == "INBOX") continue;
        std::system((doveadm(peer) + "mailbox create -u " + quoted(peer.user) + " " + std::string(folder) +
                     " >/dev/null 2>&1").c_str());
        fs::create_directories(folder_dir(maildir, folder) / "cur");
    }
    const tw::bench::MailCorpus corpus;
    std::vector<std::size_t> sizes(static_cast<std::size_t>(count));
    std::atomic<int> documents{0};
    tw::parallel_for(sizes.size(), 4, [&](std::size_t n) {
        const auto message = corpus.message(static_cast<int>(n), count);
        sizes[n] = tw::bench::MailCorpus::crlf_size(message.text);
        documents += message.document ? 1 : 0;
        const std::string flags = std::string(message.flagged ? "F" : "") + (message.seen ? "S" : "");
        const fs::path file = folder_dir(maildir, tw::bench::corpus_folders[message.folder]) / "cur" /
                              (std::to_string(message.date) + ".M" + std::to_string(n) + "P1.bench,S=" +
                               std::to_string(message.text.size()) + ",W=" + std::to_string(sizes[n]) + ":2," + flags);
        std::ofstream(file, std::ios::binary) << message.text;
        const timespec times[2] = {{message.date, 0}, {message.date, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    });
    run("chown -R nobody:nogroup " + quoted(maildir.string()));
    // The server indexes every folder once before either client runs.
    for (const auto folder : tw::bench::corpus_folders)
        run(doveadm(peer) + "fetch -u " + quoted(peer.user) + " 'uid flags date.received size.virtual' mailbox " +
            std::string(folder) + " all >/dev/null");
    std::vector<std::size_t> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (const auto size : sorted) total += static_cast<double>(size);
    const auto at = [&](double share) { return static_cast<double>(sorted[static_cast<std::size_t>(share * (count - 1))]); };
    std::printf("corpus: %d messages in %zu folders, %.2f GB; median %.1f KB, mean %.1f KB, p90 %.1f KB, "
                "largest %.1f MB; %d with a document, %zu over 4 MB\n",
                count, tw::bench::corpus_folders.size(), total / 1e9, at(0.5) / 1e3, total / count / 1e3, at(0.9) / 1e3,
                static_cast<double>(sorted.back()) / 1e6, documents.load(),
                static_cast<std::size_t>(std::count_if(sorted.begin(), sorted.end(), [](std::size_t s) { return s > 4'000'000; })));
}

std::size_t files_under(const fs::path& dir) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "tmp" &&
            (entry.path().parent_path().filename() == "cur" || entry.path().parent_path().filename() == "new"))
            ++files;
    return files;
}

tw::bench::RunResult run_mbsync(const Peer& peer, const fs::path& dir, int count) {
    const fs::path config = dir / "mbsyncrc";
    fs::create_directories(dir / "maildir");
    std::ofstream(config) << "FSync yes\n\nIMAPAccount bench\nHost localhost\nPort " << peer.description["ports"]["imaps"]
                          << "\nUser " << peer.user << "\nPass " << peer.password
                          << "\nSSLType IMAPS\nCertificateFile " << peer.description["ca_cert"].get<std::string>()
                          << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                          << (dir / "maildir/").string() << "\nInbox " << (dir / "maildir/INBOX").string()
                          << "\nSubFolders Verbatim\n\nChannel pull\nFar :remote:\nNear :local:\nPatterns *\n"
                             "Create Near\nSync Pull\nSyncState *\n";
    auto result = tw::bench::run_program({"mbsync", "-q", "-c", config.string(), "pull"});
    if (const auto stored = files_under(dir / "maildir"); stored != static_cast<std::size_t>(count))
        throw std::runtime_error("mbsync stored " + std::to_string(stored) + " of " + std::to_string(count));
    return result;
}

tw::bench::RunResult run_ours(const Options& options, const Peer& peer, const fs::path& dir, const std::string& self,
                              int count) {
    auto result = tw::bench::run_program({self, "--client", options.peer_file.string(), peer.user, peer.password, dir.string()});
    if (result.output.find("stored " + std::to_string(count) + "\n") == std::string::npos)
        throw std::runtime_error("the client answered: " + result.output);
    return result;
}

// Seconds the calling thread has run and has waited, ready, for a core
// (the kernel's schedstat); zeros where the kernel keeps none.
std::pair<double, double> thread_cpu_and_run_delay() {
    std::ifstream in("/proc/thread-self/schedstat");
    double on_cpu_ns = 0, waiting_ns = 0;
    in >> on_cpu_ns >> waiting_ns;
    return {on_cpu_ns / 1e9, waiting_ns / 1e9};
}

// Seconds per stage, summed over the batches, beside the pass's own time:
// the fetching side's stages (fetch, and parse on threads of its own) overlap
// the storing thread's (wait to between), and the files are written meanwhile.
// The storing thread calls this (it ran the pass): its time on a core and
// its time ready but waiting for one tell its own work from the other
// threads' (and programs') competition for the cores.
void print_stages(const tw::DownloadStageTimes& times, double pass_seconds) {
    std::printf("stages (s, pass %.1f):", pass_seconds);
    for (std::size_t at = 0; at < tw::download_stage_names.size(); ++at)
        std::printf(" %s %.1f;", std::string(tw::download_stage_names[at]).c_str(),
                    times.seconds(static_cast<tw::DownloadStage>(at)));
    const auto [on_cpu, waiting] = thread_cpu_and_run_delay();
    std::printf(" storing thread on a core %.1f, waiting for one %.1f;\n", on_cpu, waiting);
}

// The stage line a client printed, or nothing.
std::string stage_line(const std::string& output) {
    const auto start = output.find("stages ");
    if (start == std::string::npos) return {};
    return output.substr(start, output.find('\n', start) - start);
}

// The client side, in a process of its own so that its time, CPU and
// memory are its own: a new data directory, an account, one full pass.
int client_main(char** argv) {
    tw::tune_allocator();  // as the desktop program does
    Peer peer = read_peer(argv[2]);
    peer.user = argv[3];
    peer.password = argv[4];
    const fs::path dir = argv[5];
    tw::store::open_store(dir);
    auto connection = tw::store::db::open_database(dir / "tanglewick.db", tw::store::db::worker_cache_kib);
    tw::store::db::migrate(connection);
    const auto account = account_of(peer);
    tw::store::db::execute(connection,
                           "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, "
                           "smtp_host, smtp_port, smtp_security) VALUES(?1, ?1, ?1, ?2, ?3, 'tls', 'localhost', 465, 'tls')",
                           {account.email, account.imap_host, account.imap_port});
    const std::int64_t id = connection.last_insert_rowid();
    tw::store::set_account_password(id, peer.password);
    tw::sync::SyncContext context;
    context.db_path = dir / "tanglewick.db";
    context.data_dir = dir;
    context.stage_times = std::make_shared<tw::DownloadStageTimes>();
    tw::sync::CachedSession cached;
    const auto start = Clock::now();
    tw::sync::sync_account(context, connection, id, cached, tw::sync::SyncRequest::Full, options_of(peer));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("stored %lld\n", static_cast<long long>(tw::store::db::query_one(
                                     connection, "SELECT count(*) FROM messages", {}, tw::store::db::read_integer)));
    print_stages(*context.stage_times, seconds);
    return 0;
}

Options parse_options(int argc, char** argv) {
    Options options;
    options.peer_file = argv[1];
    options.work = fs::temp_directory_path() / ("tw-sync-bench-" + std::to_string(getpid()));
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--keep") {
            options.keep = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) throw std::runtime_error("option " + name + " needs a value");
        const std::string value = argv[i + 1];
        if (name == "--count") options.count = std::stoi(value);
        else if (name == "--pairs") options.pairs = std::stoi(value);
        else if (name == "--cores") options.cores = value;
        else if (name == "--work") options.work = fs::path(value) / ("sync-" + std::to_string(getpid()));
        else if (name == "--before") options.before = fs::absolute(value);
        else throw std::runtime_error("unknown option " + name);
    }
    return options;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void print_side(const char* name, const tw::bench::RunResult& result, int count) {
    std::printf("  %-10s %7.1f s %6.0f msgs/s  CPU %4.0f%%  peak RSS %6.1f MiB\n", name, result.seconds,
                count / result.seconds, 100 * result.cpu_seconds / result.seconds, result.peak_rss_mib);
    if (const std::string stages = stage_line(result.output); !stages.empty()) std::printf("    %s\n", stages.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--client") {
        try {
            return client_main(argv);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "client: %s\n", error.what());
            return 1;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <dovecot_full.json> [--count N] [--pairs P] [--cores LIST] [--work DIR] [--keep]\n", argv[0]);
        return 2;
    }
    try {
        const Options options = parse_options(argc, argv);
        const cpu_set_t cores = tw::bench::parse_cores(options.cores);
        ::sched_setaffinity(0, sizeof cores, &cores);
        const Peer peer = new_user(options.peer_file);
        // The server's copy is 1 GB or more: it goes with the benchmark.
        const auto remove_mailbox = [&] {
            if (options.keep) {
                std::printf("kept: %s %s\n", peer.user.c_str(), peer.password.c_str());
                return;
            }
            std::error_code ignored;
            fs::remove_all(maildir_of(peer).parent_path(), ignored);
        };
        struct OnExit {
            std::function<void()> run;
            ~OnExit() { run(); }
        } const cleanup{remove_mailbox};
        tw::bench::pin_tree(peer.description["pid"].get<pid_t>(), cores);
        fill_mailbox(peer, options.count);
        fs::create_directories(options.work);
        std::printf("cores %s (%d), Dovecot and both clients pinned to them\n", options.cores.c_str(), CPU_COUNT(&cores));
        std::vector<double> ratios, before_ratios;
        double peak_rss = 0;
        for (int pair = 0; pair < options.pairs; ++pair) {
            tw::bench::RunResult ours, theirs, before;
            const auto one = [&](bool mbsync) {
                ::sync();
                const fs::path dir = options.work / (mbsync ? "mbsync" : "data");
                (mbsync ? theirs : ours) = mbsync ? run_mbsync(peer, dir, options.count)
                                                  : run_ours(options, peer, dir, argv[0], options.count);
                fs::remove_all(dir);
            };
            const auto earlier_build = [&] {
                if (options.before.empty()) return;
                ::sync();
                const fs::path dir = options.work / "before";
                before = run_ours(options, peer, dir, options.before.string(), options.count);
                fs::remove_all(dir);
            };
            if (pair % 2 != 0) earlier_build();
            one(pair % 2 == 0);
            one(pair % 2 != 0);
            if (pair % 2 == 0) earlier_build();
            const double ratio = theirs.seconds / ours.seconds;
            ratios.push_back(ratio);
            peak_rss = std::max(peak_rss, ours.peak_rss_mib);
            std::printf("pair %d (%s first): ratio %.2f", pair + 1, pair % 2 == 0 ? "mbsync" : "tanglewick", ratio);
            if (!options.before.empty()) {
                before_ratios.push_back(theirs.seconds / before.seconds);
                std::printf(", before the change %.2f", before_ratios.back());
            }
            std::printf("\n");
            print_side("mbsync", theirs, options.count);
            print_side("tanglewick", ours, options.count);
            if (!options.before.empty()) print_side("before", before, options.count);
            std::fflush(stdout);
        }
        fs::remove_all(options.work);
        if (ratios.empty()) return 0;
        std::printf("ratio (tanglewick msgs/s / mbsync msgs/s): median %.2f, lowest %.2f; tanglewick peak RSS %.1f MiB\n",
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()), peak_rss);
        if (!before_ratios.empty())
            std::printf("before the change: median %.2f, lowest %.2f\n", median(before_ratios),
                        *std::min_element(before_ratios.begin(), before_ratios.end()));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
