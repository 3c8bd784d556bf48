// Query speed of the mail database with 100,000 messages in one folder
// (bench/list_corpus.h): a page of the list in its default order, the
// unread and total counts, and a search for a common word limited to 400
// hits with snippets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/db/connection.h"
#include "store/db/folders.h"
#include "store/db/list_views.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/search/full_text_search.h"

#include "list_corpus.h"

namespace {

namespace db = tw::store::db;

// Times five queries against one shared database, which is filled on the first call to fixture()
// and kept until the process exits. Each benchmark fetches the connection before its timed loop,
// so the cost of filling stays out of the figures. Inside the loop, results go through
// DoNotOptimize so that the compiler cannot drop the work.
constexpr int message_count = 100'000;

class Fixture {
public:
    Fixture() : dir_(tw::bench::bench_temp_dir()) {
        // The connection starts empty because it is declared before dir_; it can open only here,
        // once the directory path is set.
        connection.emplace(tw::bench::open_bench_database(dir_ / "tanglewick.db"));
        tw::bench::fill_list_corpus(*connection, message_count);
    }
    ~Fixture() {
        // Closes the database before its directory is deleted; left to member destruction, it
        // would close only after the removal.
        connection.reset();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::optional<db::Connection> connection;

private:
    std::filesystem::path dir_;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

tw::records::View inbox_view() {
    tw::records::View view;
    view.account_id = 1;
    view.kind = "role";
    view.role = "inbox";
    return view;
}

void ListPageDefaultOrder(benchmark::State& state) {
    auto& connection = *fixture().connection;
    const auto view = inbox_view();
    std::int64_t offset = 0;
    for (auto _ : state) {
        auto rows = db::list_view_page(connection, std::nullopt, view, offset, 200);
        if (rows.size() != 200) state.SkipWithError("expected 200 rows");
        benchmark::DoNotOptimize(rows);
        // Steps through 18 offsets, 0 to 85,000, then wraps to 0, so deep pages count as well as
        // the first. The last page ends at row 85,200, within the 100,000, so a full 200 rows can
        // be demanded every time.
        offset = (offset + 5000) % 90'000;
    }
}
BENCHMARK(ListPageDefaultOrder)->Unit(benchmark::kMillisecond);

void UnreadAndTotalCounts(benchmark::State& state) {
    auto& connection = *fixture().connection;
    const auto view = inbox_view();
    for (auto _ : state) {
        auto counts = db::view_counts(connection, std::nullopt, view);
        if (counts.total != message_count) state.SkipWithError("expected every message");
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(UnreadAndTotalCounts)->Unit(benchmark::kMillisecond);

void FolderWithCounts(benchmark::State& state) {
    auto& connection = *fixture().connection;
    for (auto _ : state) benchmark::DoNotOptimize(db::get_folder_with_counts(connection, 1));
}
BENCHMARK(FolderWithCounts)->Unit(benchmark::kMillisecond);

void SearchCommonWord(benchmark::State& state) {
    auto& connection = *fixture().connection;
    for (auto _ : state) {
        auto page = tw::store::search::full_text_search(connection, std::nullopt, "report", 400);
        if (page.rows.size() != 400) state.SkipWithError("expected 400 rows");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(SearchCommonWord)->Unit(benchmark::kMillisecond);

void SearchCommonWordOneAccount(benchmark::State& state) {
    auto& connection = *fixture().connection;
    // Built outside the loop so its allocation is not timed; word and limit match
    // SearchCommonWord, leaving the account scope as the difference.
    const db::AccountScope scope = std::vector<std::int64_t>{1};
    for (auto _ : state) benchmark::DoNotOptimize(tw::store::search::full_text_search(connection, scope, "report", 400));
}
BENCHMARK(SearchCommonWordOneAccount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
