// Search speed on a realistic mailbox: a fresh store is filled with the
// seeded corpus of mail_corpus.h (every message parsed, sealed and indexed
// as the download stores it), then each query class of a user's searches
// runs through full_text_search with a page of 400 rows and their snippets
// on the commands' connection, warm: a rare word, a three-word phrase from
// a stored message, a sender's address, a word prefix and a common word,
// and apart the worst phrase (the three most frequent words). Beside each class, in
// the same run, the reference: the bare index lookup of the same query (the
// rowids of one page, no snippets, no rows), which no search can beat.
// Beside the whole search, its stages one by one: the hits with their
// snippets, the list rows of one page, and the count; and the page's
// snippets with the count in one statement, the way a long prefix is read.
// Run through bench/run.sh, or by hand inside a keyring session:
//   tests/peers/with-keyring.sh <build>/bench/search_bench [--count N] [--runs R] [--work DIR] [--keep]
// With --keep the seeded store stays in DIR/search-store-N and a later run
// with --keep searches it again instead of seeding anew: it is a throw-away
// store of made-up mail, so its store key is kept beside it in a file.
// To compare: --only LABEL runs one class ("rare word", "three-word phrase"
// ...), --cache-kib N gives the searching connection another page cache,
// --merge-index merges the index into one segment before searching (it
// changes the store kept).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/memory_tuning.h"
#include "corpus_store.h"
#include "mail_corpus.h"
#include "store/db/connection.h"
#include "store/db/message_columns.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/key_cache.h"
#include "store/open_store.h"
#include "store/search/full_text_search.h"
#include "store/search/match_query.h"

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t page_limit = 400;

struct Options {
    int count = 50000;
    int runs = 20;
    bool keep = false;
    bool merge_index = false;  // merge the index into one segment before searching
    std::string only;          // the one class to run, by its label (empty: all)
    int cache_kib = db::commands_cache_kib;  // the searching connection's page cache
    fs::path work;
};

Options parse_options(int argc, char** argv) {
    Options options;
    options.work = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep" || name == "--merge-index") {
            (name == "--keep" ? options.keep : options.merge_index) = true;
            continue;
        }
        if (i + 1 == argc) throw std::runtime_error("no value for " + name);
        const std::string value = argv[++i];
        if (name == "--count") options.count = std::stoi(value);
        else if (name == "--runs") options.runs = std::stoi(value);
        else if (name == "--work") options.work = value;
        else if (name == "--only") options.only = value;
        else if (name == "--cache-kib") options.cache_kib = std::stoi(value);
        else throw std::runtime_error("unknown option " + name);
    }
    options.work /= options.keep ? "search-store-" + std::to_string(options.count)
                                 : "search-" + std::to_string(getpid());
    return options;
}

// The kept store's key, written once its corpus is complete: its presence
// says the store is whole.
fs::path kept_key_path(const fs::path& dir) { return dir / "bench-store-key"; }

void keep_store_key(const fs::path& dir) {
    const auto keys = tw::store::store_keys(dir);
    const fs::path path = kept_key_path(dir);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(keys->raw.data(), 1, keys->raw.size(), file) != keys->raw.size() || std::fclose(file))
        throw std::runtime_error("cannot write " + path.string());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Puts the kept store's key into the key cache; false when there is no
// complete kept store.
bool reuse_kept_store(const fs::path& dir) {
    std::FILE* file = std::fopen(kept_key_path(dir).c_str(), "rb");
    if (!file) return false;
    tw::store::RawKey raw{};
    const bool whole = std::fread(raw.data(), 1, raw.size(), file) == raw.size();
    std::fclose(file);
    if (!whole) return false;
    tw::store::remember_store_keys(dir, std::make_shared<const tw::store::StoreKeys>(raw));
    return true;
}

struct Query {
    std::string label;
    std::string text;
};

// Three words that follow one another in a line of a stored message's body,
// as a user quotes a passage they remember: the message and the place in it
// drawn with a fixed seed, so every run searches the same phrase.
std::string phrase_from_a_message(db::Connection& connection, int count) {
    std::mt19937_64 random(17);
    const auto plain_word = [](std::string_view word) {
        return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto at = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(count));
        const std::string body =
            db::query_one(connection, "SELECT coalesce(body, '') FROM msg_fts ORDER BY rowid LIMIT 1 OFFSET ?1", {at},
                          [](const db::Row& row) { return row.text(0); });
        // Words split at spaces, a line end ending the run.
        std::vector<std::string> phrases;
        std::vector<std::string_view> run;
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find_first_of(" \n", start);
            if (end == std::string::npos) end = body.size();
            const std::string_view word(body.data() + start, end - start);
            if (plain_word(word)) run.push_back(word);
            else run.clear();
            if (run.size() >= 3)
                phrases.push_back(std::string(run[run.size() - 3]) + " " + std::string(run[run.size() - 2]) + " " +
                                  std::string(run.back()));
            if (end < body.size() && body[end] == '\n') run.clear();
            start = end + 1;
        }
        if (!phrases.empty()) return "\"" + phrases[random() % phrases.size()] + "\"";
    }
    throw std::runtime_error("no stored message has three words in a row");
}

// The classes a user types, picked by how often their words occur: a word
// in about 17 of 50,000 messages, three words in a row of a stored message
// as an exact phrase, the most frequent correspondent's address, the first
// three letters of a frequent word, a word in about 27 % of the messages,
// and the first letter of that word, as the first key of a search typed
// into the box sends it. Apart, the worst phrase: the three most frequent words, which
// the index must check in nearly every message.
std::vector<Query> query_classes(db::Connection& connection, const tw::bench::MailCorpus& corpus, int count) {
    const tw::bench::CorpusWords words(connection);
    return {
        {"rare word", tw::bench::words_in_share(connection, count, 17.0 / 50'000).at(0)},
        {"three-word phrase", phrase_from_a_message(connection, count)},
        {"from: address", "from:" + corpus.address(0)},
        {"prefix word*", tw::bench::words_in_share(connection, count, 0.1).at(0).substr(0, 3)},
        {"common word", tw::bench::words_in_share(connection, count, 0.27).at(0)},
        {"one letter", tw::bench::words_in_share(connection, count, 0.27).at(0).substr(0, 1)},
        {"worst phrase", "\"" + corpus.word(0) + " " + corpus.word(1) + " " + corpus.word(2) + "\""},
    };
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

// The search's stages on their own (ms): the bare index lookup of one page
// (no search can beat it), the same with every hit's snippet, the list rows
// of that page, the count of all matches, and apart the page's snippets and
// the count in one statement reading every hit newest first (as the search
// reads a prefix longer than the index keeps ready).
struct Stages {
    Latency index, snippets, rows, count, one_pass;
};

Stages measure_stages(db::Connection& connection, int runs, const std::string& typed) {
    const std::string match = tw::store::search::build_match_query(typed);
    Stages stages;
    stages.index = measure(runs, [&] {
        (void)db::query_list(connection, "SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rowid DESC LIMIT ?2",
                             {match, page_limit}, db::read_integer);
    });
    std::vector<std::int64_t> ids;
    stages.snippets = measure(runs, [&] {
        ids = db::query_list(connection,
                             "SELECT msg_fts.rowid, snippet(msg_fts, -1, char(1), char(2), '…', 14) FROM msg_fts "
                             "WHERE msg_fts MATCH ?1 ORDER BY msg_fts.rowid DESC LIMIT ?2",
                             {match, page_limit}, db::read_integer);
    });
    const std::string rows_sql = "SELECT " + std::string(db::message_list_columns) +
                                 ", m.fts_id FROM messages m JOIN folders f ON f.id = m.folder_id WHERE m.fts_id IN (" +
                                 db::joined_ids(ids) + ")";
    stages.rows = measure(runs, [&] {
        (void)db::query_list(connection, rows_sql, {}, [](const db::Row& row) { return db::read_message_row(row); },
                             db::Caching::once);
    });
    stages.count = measure(runs, [&] {
        (void)db::query_one(connection, "SELECT COUNT(*) FROM msg_fts WHERE msg_fts MATCH ?1", {match},
                            db::read_integer);
    });
    stages.one_pass = measure(runs, [&] {
        (void)db::query_list(connection,
                             "SELECT msg_fts.rowid, snippet(msg_fts, -1, char(1), char(2), '…', 14, '', ?2) FROM msg_fts "
                             "WHERE msg_fts MATCH ?1 ORDER BY msg_fts.rowid DESC",
                             {match, page_limit}, db::read_integer);
    });
    return stages;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        tw::tune_allocator();  // as the client does
        const Options options = parse_options(argc, argv);
        struct Cleanup {
            fs::path dir;
            ~Cleanup() {
                std::error_code ignored;
                if (!dir.empty()) fs::remove_all(dir, ignored);
            }
        } const cleanup{options.keep ? fs::path() : options.work};
        if (options.keep && reuse_kept_store(options.work)) {
            std::printf("searching the kept store of %d messages in %s\n", options.count, options.work.c_str());
        } else {
            fs::remove_all(options.work);
            fs::create_directories(options.work);
            tw::store::open_store(options.work);
            {
                auto connection = db::open_database(options.work / "tanglewick.db", db::commands_cache_kib);
                db::migrate(connection);
            }
            std::printf("filling a store with %d corpus messages\n", options.count);
            tw::bench::fill_corpus_store(options.work, options.count);
            if (options.keep) keep_store_key(options.work);
        }

        auto connection = db::open_database(options.work / "tanglewick.db", options.cache_kib);
        if (options.merge_index) {
            const auto start = Clock::now();
            connection.execute_batch("INSERT INTO msg_fts(msg_fts) VALUES('optimize')");
            std::printf("merged the index into one segment in %.1f s\n",
                        std::chrono::duration<double>(Clock::now() - start).count());
        }
        const tw::bench::MailCorpus corpus;
        std::printf("choosing the query words by their frequency\n");
        std::printf("%d messages, page of %lld rows with snippets, %d runs after 3 warm-ups (ms)\n", options.count,
                    static_cast<long long>(page_limit), options.runs);
        std::printf("  %-18s %7s %6s %7s %7s %7s | %-11s | %-13s | %-11s | %-11s | %s\n", "class", "hits", "rows",
                    "median", "p99", "max", "index only", "+ snippets", "page rows", "count", "in one pass");
        bool within = true;
        for (const auto& query : query_classes(connection, corpus, options.count)) {
            if (!options.only.empty() && query.label != options.only) continue;
            tw::records::SearchPage page;
            const Latency full = measure(options.runs, [&] {
                page = tw::store::search::full_text_search(connection, std::nullopt, query.text, page_limit);
            });
            const Stages stages = measure_stages(connection, options.runs, query.text);
            if (query.label != "worst phrase") within = within && full.p99 < 50.0;
            std::printf("  %-18s %7lld %6zu %7.1f %7.1f %7.1f | %5.1f %5.1f | %6.1f %6.1f | %5.1f %5.1f | %5.1f %5.1f | "
                        "%5.1f %5.1f   (%s)\n",
                        query.label.c_str(), static_cast<long long>(page.total), page.rows.size(), full.median,
                        full.p99, full.max, stages.index.median, stages.index.p99, stages.snippets.median,
                        stages.snippets.p99, stages.rows.median, stages.rows.p99, stages.count.median,
                        stages.count.p99, stages.one_pass.median, stages.one_pass.p99, query.text.c_str());
        }
        std::printf("every class a user types (the worst phrase aside) under 50 ms at the 99th percentile: %s\n",
                    within ? "yes" : "no");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
