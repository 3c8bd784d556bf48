#pragma once
// A mail database for the list and search benchmarks: one account, its
// inbox, and `count` messages whose words come from a 3,000-word vocabulary
// drawn with a skew towards the first ones, as in real text; the common
// word "report" stands in the body of one message in four and in one
// subject in twenty. Encrypted like a real database, with a fixed key
// instead of the keyring's. Fixed seed: every run gets the same mail.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/db/connection.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"

namespace tw::bench {

namespace db = tw::store::db;

// The key text of every benchmark database ("x'77…'").
inline std::string bench_key_text() { return "x'" + std::string(64, '7') + "'"; }

inline db::Connection open_bench_database(const std::filesystem::path& path) {
    const auto key = [](const std::filesystem::path&) {
        const std::string text = bench_key_text();
        tw::store::DatabaseKeyText key_text(text.size());
        std::copy(text.begin(), text.end(), key_text.data());
        return key_text;
    };
    db::Connection connection = db::open_database(path, db::commands_cache_kib, key);
    db::migrate(connection);
    return connection;
}

inline std::vector<std::string> make_vocabulary(std::mt19937& random) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        std::string word(3 + random() % 7, 'a');
        for (char& c : word) c = static_cast<char>('a' + random() % 26);
        vocabulary.push_back(std::move(word));
    }
    return vocabulary;
}

inline std::string corpus_words(std::mt19937& random, const std::vector<std::string>& vocabulary, int count,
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

// Account 1 with its inbox (folder 1) holding messages 1 .. count.
inline void fill_list_corpus(db::Connection& connection, int count) {
    std::mt19937 random(42);
    const auto vocabulary = make_vocabulary(random);
    db::Transaction tx(connection);
    db::execute(connection,
                "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, "
                "smtp_port, smtp_security) VALUES('b', 'b@example.test', 'b', 'h', 993, 'tls', 'h', 465, 'tls')",
                {});
    db::execute(connection, "INSERT INTO folders(account_id, path, name, role) VALUES(1, 'INBOX', 'INBOX', 'inbox')",
                {});
    for (std::int64_t id = 1; id <= count; ++id) {
        const std::int64_t date = 1'600'000'000 + id * 300 + static_cast<std::int64_t>(random() % 200);
        const std::int64_t fts_id = db::preferred_fts_id(date, id);
        const std::string subject = corpus_words(random, vocabulary, 6, 5);
        const std::string body = corpus_words(random, vocabulary, 60, 25);
        const std::string sender = std::to_string(id % 500).append("@example.test");
        db::execute(connection,
                    "INSERT INTO messages(id, account_id, folder_id, subject, from_name, from_addr, to_text, date, "
                    "size, seen, preview, fts_id) VALUES(?1, 1, 1, ?2, 'Sender', ?3, 'me@example.test', ?4, 4000, "
                    "?5, ?6, ?7)",
                    {id, subject, sender, date, random() % 3 != 0, body.substr(0, 120), fts_id});
        db::execute(connection,
                    "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                    "VALUES(?1, ?2, 'Sender', 'me@example.test', ?3, '')",
                    {fts_id, subject, body});
    }
    tx.commit();
    connection.execute_batch("ANALYZE");
}

// A fresh folder under the system's temporary one; std::abort when none.
inline std::filesystem::path bench_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace tw::bench
