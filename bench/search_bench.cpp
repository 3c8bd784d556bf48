// Search speed on a realistic mailbox: a fresh store is filled with the
// seeded corpus of mail_corpus.h (every message parsed, sealed and indexed
// as the download stores it), then each query class of a user's searches
// runs through full_text_search with a page of 400 rows and their snippets
// on the commands' connection, warm: a rare word, a three-word phrase, a
// sender's address, a word prefix and a common word. Beside each class, in
// the same run, the reference: the bare index lookup of the same query (the
// rowids of one page, no snippets, no rows), which no search can beat.
// Run through bench/run.sh, or by hand inside a keyring session:
//   tests/peers/with-keyring.sh <build>/bench/search_bench [--count N] [--runs R] [--work DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "content/message_fields.h"
#include "mail_corpus.h"
#include "store/db/connection.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/open_store.h"
#include "store/search/full_text_search.h"
#include "store/search/match_query.h"

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t page_limit = 400;
constexpr std::size_t batch_size = 30;  // as the download stores them

struct Options {
    int count = 50000;
    int runs = 20;
    fs::path work;
};

Options parse_options(int argc, char** argv) {
    Options options;
    options.work = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--count") options.count = std::stoi(value);
        else if (name == "--runs") options.runs = std::stoi(value);
        else if (name == "--work") options.work = value;
        else throw std::runtime_error("unknown option " + name);
    }
    options.work /= "search-" + std::to_string(getpid());
    return options;
}

std::vector<std::int64_t> make_folders(db::Connection& connection) {
    db::execute(connection,
                "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, smtp_port, "
                "smtp_security) VALUES('Reader', 'reader@example.test', 'reader', 'localhost', 993, 'tls', 'localhost', "
                "465, 'tls')",
                {});
    std::vector<std::int64_t> folders;
    for (const auto name : tw::bench::corpus_folders) {
        const std::string role = name == "INBOX" ? "inbox" : name == "Sent" ? "sent" : name == "Archive" ? "archive" : "";
        db::execute(connection,
                    "INSERT INTO folders(account_id, path, name, delim, role, selectable, local) "
                    "VALUES(1, ?1, ?1, '/', ?2, 1, 0)",
                    {std::string(name), role});
        folders.push_back(connection.last_insert_rowid());
    }
    return folders;
}

// Stores the corpus in batches of the download's size, each in one
// transaction, the messages of a batch made and parsed on a few threads.
void fill_store(const fs::path& dir, int count) {
    auto connection = db::open_database(dir / "tanglewick.db", db::worker_cache_kib);
    const auto folders = make_folders(connection);
    const tw::bench::MailCorpus corpus;
    const auto start = Clock::now();
    for (int first = 0; first < count; first += static_cast<int>(batch_size)) {
        const std::size_t size = std::min<std::size_t>(batch_size, static_cast<std::size_t>(count - first));
        std::vector<db::NewMessage> messages(size);
        std::vector<tw::records::ParsedMessage> parsed(size);
        tw::parallel_for(size, 4, [&](std::size_t at) {
            const int n = first + static_cast<int>(at);
            auto message = corpus.message(n, count);
            messages[at].raw = tw::bench::MailCorpus::with_crlf(message.text);
            messages[at].account_id = 1;
            messages[at].folder_id = folders[message.folder];
            messages[at].uid = static_cast<std::uint32_t>(n + 1);
            messages[at].seen = message.seen;
            messages[at].flagged = message.flagged;
            parsed[at] = tw::content::parse_message_fields(messages[at].raw, message.date);
        });
        db::Transaction transaction(connection);
        db::insert_messages(connection, dir, messages, parsed);
        transaction.commit();
        if ((first / static_cast<int>(batch_size)) % 200 == 0) {
            std::printf("\r  stored %d of %d", first + static_cast<int>(size), count);
            std::fflush(stdout);
        }
    }
    std::printf("\r  stored %d messages in %.0f s\n", count,
                std::chrono::duration<double>(Clock::now() - start).count());
}

struct Query {
    std::string label;
    std::string text;
};

// A word of the index found in about `share` of the messages (at least 3).
std::string word_in_share(db::Connection& connection, int count, double share) {
    const auto target = std::max<std::int64_t>(3, static_cast<std::int64_t>(share * count));
    return db::query_one(connection,
                         "SELECT term FROM temp.words WHERE col = 'body' AND term GLOB '[a-z][a-z][a-z]*' "
                         "AND term NOT GLOB '*[0-9]*' ORDER BY abs(doc - ?1), term LIMIT 1",
                         {target}, [](const db::Row& row) { return row.text(0); });
}

// The classes a user types, picked by how often their words occur: a word
// in about 17 of 50,000 messages, the three most frequent words as an exact
// phrase, the most frequent correspondent's address, the first three
// letters of a frequent word, and a word in about 27 % of the messages.
std::vector<Query> query_classes(db::Connection& connection, const tw::bench::MailCorpus& corpus, int count) {
    connection.execute_batch("CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, msg_fts, col)");
    std::vector<Query> classes = {
        {"rare word", word_in_share(connection, count, 17.0 / 50'000)},
        {"three-word phrase", "\"" + corpus.word(0) + " " + corpus.word(1) + " " + corpus.word(2) + "\""},
        {"from: address", "from:" + corpus.address(0)},
        {"prefix word*", word_in_share(connection, count, 0.1).substr(0, 3)},
        {"common word", word_in_share(connection, count, 0.27)},
    };
    connection.execute_batch("DROP TABLE temp.words");
    return classes;
}

struct Latency {
    double median = 0, p99 = 0, max = 0;
};

template <class Run>
Latency measure(int runs, Run&& run) {
    for (int warm = 0; warm < 3; ++warm) run();
    std::vector<double> ms;
    for (int at = 0; at < runs; ++at) {
        const auto start = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto p99_at = static_cast<std::size_t>(0.99 * static_cast<double>(ms.size() - 1) + 0.5);
    return {ms[ms.size() / 2], ms[p99_at], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse_options(argc, argv);
        fs::create_directories(options.work);
        struct Cleanup {
            fs::path dir;
            ~Cleanup() {
                std::error_code ignored;
                fs::remove_all(dir, ignored);
            }
        } const cleanup{options.work};
        tw::store::open_store(options.work);
        {
            auto connection = db::open_database(options.work / "tanglewick.db", db::commands_cache_kib);
            db::migrate(connection);
        }
        std::printf("filling a store with %d corpus messages\n", options.count);
        fill_store(options.work, options.count);

        auto connection = db::open_database(options.work / "tanglewick.db", db::commands_cache_kib);
        const tw::bench::MailCorpus corpus;
        std::printf("choosing the query words by their frequency\n");
        std::printf("%d messages, page of %lld rows with snippets, %d runs after 3 warm-ups (ms)\n", options.count,
                    static_cast<long long>(page_limit), options.runs);
        std::printf("  %-18s %7s %6s %7s %7s %7s   %s\n", "class", "hits", "rows", "median", "p99", "max",
                    "index only: median p99");
        bool within = true;
        for (const auto& query : query_classes(connection, corpus, options.count)) {
            tw::records::SearchPage page;
            const Latency full = measure(options.runs, [&] {
                page = tw::store::search::full_text_search(connection, std::nullopt, query.text, page_limit);
            });
            const std::string match = tw::store::search::build_match_query(query.text);
            const Latency bare = measure(options.runs, [&] {
                (void)db::query_list(connection,
                                     "SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rowid DESC LIMIT ?2",
                                     {match, page_limit}, db::read_integer);
            });
            within = within && full.p99 < 50.0;
            std::printf("  %-18s %7lld %6zu %7.1f %7.1f %7.1f   %6.1f %6.1f   (%s)\n", query.label.c_str(),
                        static_cast<long long>(page.total), page.rows.size(), full.median, full.p99, full.max,
                        bare.median, bare.p99, query.text.c_str());
        }
        std::printf("every class under 50 ms at the 99th percentile: %s\n", within ? "yes" : "no");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
