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

// Stores `count` corpus messages into the open, migrated store at `dir` in
// batches of the download's size, each in one transaction, the messages of
// a batch made and parsed on a few threads.
inline void fill_corpus_store(const std::filesystem::path& dir, int count) {
    namespace db = store::db;
    constexpr std::size_t batch_size = 30;  // as the download stores them
    auto connection = db::open_database(dir / "tanglewick.db", db::worker_cache_kib);
    const auto folders = make_corpus_folders(connection);
    const MailCorpus corpus;
    const auto start = std::chrono::steady_clock::now();
    for (int first = 0; first < count; first += static_cast<int>(batch_size)) {
        const std::size_t size = std::min<std::size_t>(batch_size, static_cast<std::size_t>(count - first));
        std::vector<db::NewMessage> messages(size);
        std::vector<records::ParsedMessage> parsed(size);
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
        db::Transaction transaction(connection);
        db::insert_messages(connection, dir, messages, parsed);
        transaction.commit();
        if ((first / static_cast<int>(batch_size)) % 200 == 0) {
            std::printf("\r  stored %d of %d", first + static_cast<int>(size), count);
            std::fflush(stdout);
        }
    }
    std::printf("\r  stored %d messages in %.0f s\n", count,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
