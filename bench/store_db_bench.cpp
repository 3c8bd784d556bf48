// Query speed of the mail database with 100,000 messages in one folder: a
// page of the list in its default order, the unread and total counts, and a
// search for a common word limited to 400 hits with snippets. The database
// is encrypted like a real one, with a fixed key instead of the keyring's.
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

namespace {

namespace db = tw::store::db;

constexpr int message_count = 100'000;

// The generated mail: words of a 3,000-word vocabulary drawn with a skew
// towards the first ones, as in real text; the common word "report" stands
// in the body of one message in four and in one subject in twenty.
std::vector<std::string> make_vocabulary(std::mt19937& random) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        std::string word(3 + random() % 7, 'a');
        for (char& c : word) c = static_cast<char>('a' + random() % 26);
        vocabulary.push_back(std::move(word));
    }
    return vocabulary;
}

std::string words(std::mt19937& random, const std::vector<std::string>& vocabulary, int count,
                  unsigned common_in_100) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::string out;
    for (int i = 0; i < count; ++i) {
        const double u = uniform(random);
        out.append(vocabulary[static_cast<std::size_t>(static_cast<double>(vocabulary.size() - 1) * u * u * u)]);
        out.push_back(' ');
    }
    if (random() % 100 < common_in_100) out.append("report");
    return out;
}

class Fixture {
public:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        const auto key = [](const std::filesystem::path&) {
            const std::string text = "x'" + std::string(64, '7') + "'";
            tw::store::DatabaseKeyText key_text(text.size());
            std::copy(text.begin(), text.end(), key_text.data());
            return key_text;
        };
        connection.emplace(db::open_database(dir_ / "tanglewick.db", db::commands_cache_kib, key));
        db::migrate(*connection);
        fill();
    }
    ~Fixture() {
        connection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::optional<db::Connection> connection;

private:
    void fill() {
        std::mt19937 random(42);
        const auto vocabulary = make_vocabulary(random);
        db::Transaction tx(*connection);
        db::execute(*connection,
                    "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, "
                    "smtp_port, smtp_security) VALUES('b', 'b@example.test', 'b', 'h', 993, 'tls', 'h', 465, 'tls')",
                    {});
        db::execute(*connection, "INSERT INTO folders(account_id, path, name, role) VALUES(1, 'INBOX', 'INBOX', 'inbox')",
                    {});
        for (std::int64_t id = 1; id <= message_count; ++id) {
            const std::int64_t date = 1'600'000'000 + id * 300 + static_cast<std::int64_t>(random() % 200);
            const std::int64_t fts_id = db::preferred_fts_id(date, id);
            const std::string subject = words(random, vocabulary, 6, 5);
            const std::string body = words(random, vocabulary, 60, 25);
            const std::string sender = std::to_string(id % 500).append("@example.test");
            db::execute(*connection,
                        "INSERT INTO messages(id, account_id, folder_id, subject, from_name, from_addr, to_text, date, "
                        "size, seen, preview, fts_id) VALUES(?1, 1, 1, ?2, 'Sender', ?3, 'me@example.test', ?4, 4000, "
                        "?5, ?6, ?7)",
                        {id, subject, sender, date, random() % 3 != 0,
                         body.substr(0, 120), fts_id});
            db::execute(*connection,
                        "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                        "VALUES(?1, ?2, 'Sender', 'me@example.test', ?3, '')",
                        {fts_id, subject, body});
        }
        tx.commit();
        connection->execute_batch("ANALYZE");
    }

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
    const db::AccountScope scope = std::vector<std::int64_t>{1};
    for (auto _ : state) benchmark::DoNotOptimize(tw::store::search::full_text_search(connection, scope, "report", 400));
}
BENCHMARK(SearchCommonWordOneAccount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
