#pragma once
// A store filled with the seeded corpus of mail_corpus.h, every message
// parsed, sealed and indexed as the download stores it, and the words a
// user would search it for, picked by how often they occur.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/download_stages.h"
#include "base/parallel_for.h"
#include "content/message_fields.h"
#include "mail_corpus.h"
#include "store/db/connection.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/transaction.h"

namespace tw::bench {

// One account with the corpus's folders; answers their ids in the order of
// corpus_folders.
inline std::vector<std::int64_t> make_corpus_folders(store::db::Connection& connection) {
    namespace db = store::db;
    db::execute(connection,
                "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, smtp_port, "
                "smtp_security) VALUES('Reader', 'reader@example.test', 'reader', 'localhost', 993, 'tls', 'localhost', "
                "465, 'tls')",
                {});
    std::vector<std::int64_t> folders;
    for (const auto name : corpus_folders) {
        const std::string role = name == "INBOX" ? "inbox" : name == "Sent" ? "sent" : name == "Archive" ? "archive" : "";
        db::execute(connection,
                    "INSERT INTO folders(account_id, path, name, delim, role, selectable, local) "
                    "VALUES(1, ?1, ?1, '/', ?2, 1, 0)",
                    {std::string(name), role});
        folders.push_back(connection.last_insert_rowid());
    }
    return folders;
}

// Stores `count` corpus messages into the open, migrated store at `dir` as
// the download stores them: batches of 30, sixteen batches to a
// transaction, the messages of a batch made and parsed on a few threads.
// Prints, at every 10,000 messages, the time per 1,000 since the last
// report and the part of it the search rows took, merges included, so that
// a cost per message that grows with the mailbox shows.
inline void fill_corpus_store(const std::filesystem::path& dir, int count) {
    namespace db = store::db;
    constexpr int batch_size = 30;          // as the download fetches them
    constexpr int batches_per_commit = 16;  // as the download commits them
    constexpr int report_every = 10'000;
    auto connection = db::open_database(dir / "tanglewick.db", db::worker_cache_kib);
    const auto folders = make_corpus_folders(connection);
    const MailCorpus corpus;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    DownloadStageTimes times;
    struct Window {
        int messages = 0;
        Clock::duration store{};
        double search_before = 0;  // search rows' seconds before the window
    } window;
    Clock::duration stored{};
    const auto make_batch = [&](int first, std::vector<db::NewMessage>& messages,
                                std::vector<records::ParsedMessage>& parsed) {
        const std::size_t size = static_cast<std::size_t>(std::min(batch_size, count - first));
        messages.assign(size, {});
        parsed.assign(size, {});
        parallel_for(size, 4, [&](std::size_t at) {
            const int n = first + static_cast<int>(at);
            auto message = corpus.message(n, count);
            messages[at].raw = MailCorpus::with_crlf(message.text);
            messages[at].account_id = 1;
            messages[at].folder_id = folders[message.folder];
            messages[at].uid = static_cast<std::uint32_t>(n + 1);
            messages[at].seen = message.seen;
            messages[at].flagged = message.flagged;
            parsed[at] = content::parse_message_fields(messages[at].raw, message.date);
        });
    };
    for (int first = 0; first < count;) {
        const int group_end = std::min(count, first + batch_size * batches_per_commit);
        std::vector<std::vector<db::NewMessage>> messages(
            static_cast<std::size_t>((group_end - first + batch_size - 1) / batch_size));
        std::vector<std::vector<records::ParsedMessage>> parsed(messages.size());
        for (std::size_t batch = 0; batch < messages.size(); ++batch)
            make_batch(first + static_cast<int>(batch) * batch_size, messages[batch], parsed[batch]);
        const auto stored_from = Clock::now();
        {
            db::Transaction transaction(connection);
            db::MessageInserter inserter(connection, dir, &times);
            for (std::size_t batch = 0; batch < messages.size(); ++batch) inserter.add(messages[batch], parsed[batch]);
            inserter.finish();
            transaction.commit();
        }
        const int before = first;
        first = group_end;
        window.messages += first - before;
        window.store += Clock::now() - stored_from;
        stored += Clock::now() - stored_from;
        if (first / report_every > before / report_every || first == count) {
            const double per_thousand = 1000.0 / window.messages;
            std::printf("  at %6d: per 1,000 messages %6.0f ms stored, %6.0f ms of it search rows\n", first,
                        std::chrono::duration<double, std::milli>(window.store).count() * per_thousand,
                        (times.seconds(DownloadStage::search_rows) - window.search_before) * 1000 * per_thousand);
            std::fflush(stdout);
            window = {0, {}, times.seconds(DownloadStage::search_rows)};
        }
    }
    std::printf("  stored %d messages in %.0f s: %.1f s storing, %.1f s of it search rows\n", count,
                std::chrono::duration<double>(Clock::now() - start).count(),
                std::chrono::duration<double>(stored).count(), times.seconds(DownloadStage::search_rows));
}

// Words of the body index found in about `share` of the `count` messages (in
// at least 3), the closest first; needs the table temp.words (see
// CorpusWords).
inline std::vector<std::string> words_in_share(store::db::Connection& connection, int count, double share,
                                               int how_many = 1) {
    const auto target = std::max<std::int64_t>(3, static_cast<std::int64_t>(share * count));
    return store::db::query_list(connection,
                                 "SELECT term FROM temp.words WHERE col = 'body' AND term GLOB '[a-z][a-z][a-z]*' "
                                 "AND term NOT GLOB '*[0-9]*' ORDER BY abs(doc - ?1), term LIMIT ?2",
                                 {target, static_cast<std::int64_t>(how_many)},
                                 [](const store::db::Row& row) { return row.text(0); });
}

// The index's vocabulary, by column, while it lives.
class CorpusWords {
public:
    explicit CorpusWords(store::db::Connection& connection) : connection_(connection) {
        connection_.execute_batch("CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, msg_fts, col)");
    }
    ~CorpusWords() { connection_.execute_batch("DROP TABLE temp.words"); }
    CorpusWords(const CorpusWords&) = delete;
    CorpusWords& operator=(const CorpusWords&) = delete;

private:
    store::db::Connection& connection_;
};

// The queries a user would type into the search box of the store at
// `data_dir`, filled with `count` corpus messages, `per_class` of each
// class: "rare word", "common word" and "from: address".
inline nlohmann::json query_classes(const std::filesystem::path& data_dir, int count, int per_class) {
    namespace db = store::db;
    auto connection = db::open_database(data_dir / "tanglewick.db", db::commands_cache_kib);
    const CorpusWords words(connection);
    const MailCorpus corpus;
    nlohmann::json from = nlohmann::json::array();
    for (std::size_t i = 0; i < static_cast<std::size_t>(per_class); ++i) from.push_back("from:" + corpus.address(i));
    return {{"rare word", words_in_share(connection, count, 17.0 / 50'000, per_class)},
            {"common word", words_in_share(connection, count, 0.27, per_class)},
            {"from: address", from}};
}

}  // namespace tw::bench
