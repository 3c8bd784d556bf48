// The desktop client's start with a store of 50,000 messages: from launching
// the process to the main window's page loaded, the resident memory of the
// idle program (the web process excluded), and the round trip of a quick
// command from the page to the native side and back. The reference in the
// same run is the bare shell: the same front end in the same kind of window,
// without the store, the shared state or the command layer.
//
// `make bench BENCH=app_start_bench` runs it (see bench/run.sh): optimised,
// inside a keyring session, on a display, pinned to the benchmark cores.
// Every start is a fresh process and inherits the pinning.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_client.h"
#include "bench_process.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/main_window.h"
#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/open_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;

constexpr int kMessages = 50'000;
constexpr int kStarts = 7;  // each kind; the first of each is a warm-up
constexpr int kRoundTripBatches = 40;
constexpr int kRoundTripsPerBatch = 50;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A mailbox of one account with realistic rows and search entries.
void fill_store(const fs::path& data_dir) {
    tw::store::open_store(data_dir);
    db::Connection connection = db::open_database(data_dir / "tanglewick.db", db::worker_cache_kib);
    db::migrate(connection);
    std::mt19937 random(42);
    auto word = [&] {
        std::string w(3 + random() % 7, 'a');
        for (char& c : w) c = static_cast<char>('a' + random() % 26);
        return w;
    };
    auto words = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += word() + " ";
        return out;
    };
    db::Transaction tx(connection);
    connection.execute_batch(
        "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, smtp_port, "
        "smtp_security) VALUES('Work', 'me@example.test', 'me', '127.0.0.1', 1, 'tls', '127.0.0.1', 1, 'tls');"
        "INSERT INTO folders(account_id, path, name, delim, role) VALUES(1, 'INBOX', 'INBOX', '/', 'inbox');");
    for (std::int64_t id = 1; id <= kMessages; ++id) {
        const std::int64_t date = 1'600'000'000 + id * 300;
        const std::string subject = words(6);
        const std::string body = words(60);
        db::execute(connection,
                    "INSERT INTO messages(id, account_id, folder_id, subject, from_name, from_addr, to_text, date, "
                    "size, seen, preview, fts_id) VALUES(?1, 1, 1, ?2, 'Sender', ?3, 'me@example.test', ?4, 4000, "
                    "?5, ?6, ?1)",
                    {id, subject, std::to_string(id % 500) + "@example.test", date, random() % 3 != 0,
                     body.substr(0, 120)});
        db::execute(connection,
                    "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                    "VALUES(?1, ?2, 'Sender', 'me@example.test', ?3, '')",
                    {id, subject, body});
    }
    tx.commit();
}

// The median page → native → page time of `command`, in milliseconds. The
// page's clock is coarsened to whole milliseconds, so each sample is the
// mean of a batch of calls made one after another.
double round_trip_ms(tw::shell::Application& app, const std::string& command) {
    const std::string body = "const times = [];"
                             " for (let b = 0; b < " + std::to_string(kRoundTripBatches) + "; ++b) {"
                             "   const t = performance.now();"
                             "   for (let i = 0; i < " + std::to_string(kRoundTripsPerBatch) + "; ++i) {"
                             "     try { await window.tanglewick.callCommand('" + command + "', {}); } catch (e) {}"
                             "   }"
                             "   times.push((performance.now() - t) / " + std::to_string(kRoundTripsPerBatch) + ");"
                             " }"
                             " times.sort((a, b) => a - b);"
                             " return times[times.length >> 1];";
    WebKitWebView* view = tw::shell::web_view_of(app, "main");
    tw::test::wait_for_page(view, "window.tanglewick && document.readyState === 'complete'");
    return tw::test::run_page_function(view, body).value_or(-1.0).get<double>();
}

long idle_resident_kib() {
    const double until = now_ms() + 2000;
    while (now_ms() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
    }
    return tw::bench::proc_kib(::getpid(), "VmRSS");
}

nlohmann::json run_client(const fs::path& data_dir) {
    tw::bench::StartedClient client(data_dir);
    nlohmann::json out = {{"loaded_at", now_ms()}};
    out["idle_rss_kib"] = idle_resident_kib();
    out["at_once_ms"] = round_trip_ms(client.app, "unlock_state");
    out["task_ms"] = round_trip_ms(client.app, "get_sync_status");
    client.desktop->close();
    return out;
}

nlohmann::json run_reference() {
    tw::shell::ApplicationOptions options;
    options.assets = tw::shell::embedded_assets();
    tw::shell::Application app(options);
    app.commands().add("bench_echo", [](const nlohmann::json&, tw::shell::Reply reply) { reply.resolve(nullptr); });
    tw::shell::open_main_window(app);
    tw::bench::wait_for_main_page(app);
    nlohmann::json out = {{"loaded_at", now_ms()}};
    out["idle_rss_kib"] = idle_resident_kib();
    out["at_once_ms"] = round_trip_ms(app, "bench_echo");
    return out;
}

// Starts this program in `mode` and answers its figures, with the time from
// the launch to the page loaded.
nlohmann::json launch(const char* self, const char* mode, const fs::path& data_dir) {
    const fs::path out_file = data_dir.parent_path() / "child.json";
    std::vector<std::string> args = {self, mode, data_dir.string(), out_file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double launched = now_ms();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << mode << " run failed\n";
        std::exit(1);
    }
    nlohmann::json result = nlohmann::json::parse(std::ifstream(out_file));
    result["start_ms"] = result["loaded_at"].get<double>() - launched;
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<nlohmann::json>& runs) {
    auto column = [&](const char* key) {
        std::vector<double> values;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            if (runs[i].contains(key)) values.push_back(runs[i][key].get<double>());
        }
        return values.empty() ? -1.0 : median(values);
    };
    std::printf("%-10s start to page loaded %7.1f ms   idle RSS %6.1f MiB   at-once round trip %6.3f ms", what,
                column("start_ms"), column("idle_rss_kib") / 1024.0, column("at_once_ms"));
    if (runs.back().contains("task_ms")) std::printf("   task round trip %6.3f ms", column("task_ms"));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        const nlohmann::json result =
            std::string(argv[1]) == "--client" ? run_client(argv[2]) : run_reference();
        std::ofstream(argv[3]) << result.dump();
        std::fflush(nullptr);
        std::_Exit(0);  // the client's workers run until the process ends
    }
    char pattern[] = "/tmp/tw-start-bench-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    const fs::path data_dir = work / "data";
    fs::create_directories(data_dir);
    ::chmod(data_dir.c_str(), 0700);
    setenv("TANGLEWICK_DATA_DIR", data_dir.c_str(), 1);
    std::printf("filling a store with %d messages...\n", kMessages);
    fill_store(data_dir);
    std::vector<nlohmann::json> client, reference;
    for (int i = 0; i < kStarts; ++i) {
        client.push_back(launch(argv[0], "--client", data_dir));
        reference.push_back(launch(argv[0], "--reference", data_dir));
    }
    report("client", client);
    report("reference", reference);
    fs::remove_all(work);
    return 0;
}
