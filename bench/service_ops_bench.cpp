// The message list, search and position operations as the page calls them
// (through the service layer, with the commands' connection and its lock),
// on 100,000 messages in one folder (bench/list_corpus.h). Each operation
// runs 300 times after a warm-up; the median, 99th percentile and worst
// time are printed. The reference beside it is the sqlcipher shell running
// the bare counting and matching statements on the same database file.
//   service_ops_bench            (build-bench/bench/service_ops_bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "service/message_reading.h"
#include "sync/sync_manager.h"

#include "list_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;
// The offsets and message ids used in main depend on this count: a start of 85,000 plus a page of
// 200 must still fit inside it, so lowering it means lowering the 90,000 there too.
constexpr int message_count = 100'000;
constexpr int runs = 300;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The warm-up calls pass 0 to 4 and the timed loop starts again at 0, so its first five calls
// repeat arguments already used. Whatever the callback does is timed, including building the view
// and destroying the returned page.
void measure(const char* name, const std::function<void(int)>& run) {
    for (int i = 0; i < 5; ++i) run(i);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run(i);
        // The clock is read before push_back runs, so growth of the vector stays out of the
        // measured time.
        times.push_back(millis(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // With 300 sorted times the median is index 150, the upper of the two middle values, and the
    // 99th percentile is index 297, which leaves two slower runs above it.
    std::printf("%-44s median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", name, times[times.size() / 2],
                times[times.size() * 99 / 100], times.back());
}

tw::records::View inbox_view(const char* sort) {
    tw::records::View view;
    view.account_id = 1;
    view.kind = "role";
    view.role = "inbox";
    view.sort = sort;
    return view;
}

// The same statements in the sqlcipher shell, timed by the shell itself.
void reference(const std::filesystem::path& db_path) {
    // The key has to come first, since an encrypted database cannot be read before it is set. The
    // timer is switched on after it, so only the three SELECTs report a time.
    const std::string script = "PRAGMA key = \"" + tw::bench::bench_key_text() +
                               "\";\n.timer on\n"
                               "SELECT count(*), sum(seen = 0) FROM messages WHERE folder_id = 1;\n"
                               "SELECT count(*) FROM (SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'report' "
                               "ORDER BY rowid DESC LIMIT 400);\n"
                               "SELECT id FROM messages WHERE folder_id = 1 ORDER BY date DESC, id DESC "
                               "LIMIT 200 OFFSET 50000;\n";
    const std::filesystem::path script_path = db_path.parent_path() / "reference.sql";
    if (FILE* out = std::fopen(script_path.c_str(), "w")) {
        std::fputs(script.c_str(), out);
        std::fclose(out);
    }
    std::printf("reference: sqlcipher shell (count+unread, 400 matches, a page of 200 ids)\n");
    const std::string command = "sqlcipher '" + db_path.string() + "' < '" + script_path.string() +
                                "' 2>&1 | grep 'Run Time'";
    // The child process writes to the same stdout; without the flush, buffered lines could appear
    // after its output when stdout is a file or pipe.
    std::fflush(stdout);
    // The status is that of grep, the last command of the pipeline: it is nonzero when no timing
    // line came through, as when the shell is not installed.
    if (std::system(command.c_str()) != 0) std::printf("  (the sqlcipher shell did not run)\n");
}

}  // namespace

int main() {
    const std::filesystem::path dir = tw::bench::bench_temp_dir();
    const std::filesystem::path db_path = dir / "tanglewick.db";
    {
        // This connection lives only in the inner block, so it is gone before the state below gets
        // its own on the filled file.
        auto connection = tw::bench::open_bench_database(db_path);
        tw::bench::fill_list_corpus(connection, message_count);
    }
    // The event callback does nothing, so events sent through it are dropped.
    tw::sync::SyncContext context{db_path, dir, [](const std::string&, const nlohmann::ordered_json&) {},
                                  std::make_shared<tw::sync::SyncStatusTable>(), nullptr};
    tw::state::AppState state(dir, tw::sync::sync_manager_new(context), tw::bench::open_bench_database(db_path));
    const tw::service::AccountScope all = std::nullopt;
    const tw::service::AccountScope one = std::vector<std::int64_t>{1};

    // The start cycles through 18 offsets, 0 to 85,000: run 17 starts at 85,000 and run 18 at 0
    // again. Each leaves a full page, so a shorter one aborts the bench rather than passing as a
    // fast result.
    measure("list_messages 200 rows with counts", [&](int i) {
        const auto page = tw::service::list_messages(state, all, inbox_view("date"), (i * 5000) % 90'000, 200);
        if (page.rows.size() != 200) std::abort();
    });
    measure("list_messages 1 row with counts", [&](int i) {
        tw::service::list_messages(state, all, inbox_view("date"), i, 1);
    });
    measure("list_messages 200 rows by sender, remote", [&](int i) {
        tw::service::list_messages(state, one, inbox_view("from"), (i * 5000) % 90'000, 200);
    });
    measure("search_messages \"report\" limit 400", [&](int) {
        const auto page = tw::service::search_messages(state, all, "report", 400, "main");
        if (page.rows.size() != 400) std::abort();
    });
    // The step of 997 scatters the ids over 1 to 100,000: run 100 asks for 99,701 and run 101
    // wraps to 698.
    measure("view_position of a message", [&](int i) {
        tw::service::view_position(state, all, inbox_view("date"), 1 + (i * 997) % message_count, std::nullopt,
                                   std::nullopt);
    });
    // The run number is ignored, so all runs repeat one lookup, by column and text instead of by
    // message id.
    measure("view_position of a subject prefix", [&](int) {
        tw::service::view_position(state, all, inbox_view("subject"), std::nullopt, std::string("subject"),
                                   std::string("zz"));
    });
    // This must come before the removal below, as it reads the database and writes its script in
    // the same directory.
    reference(db_path);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
