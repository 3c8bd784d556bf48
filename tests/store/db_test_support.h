#pragma once
// A fresh data directory with an unlocked store (real keyring) and a
// migrated database, plus rows written straight into it for the tests.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "store/db/connection.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/open_store.h"
#include "store_test_support.h"
#include "support/temp_dir.h"

namespace tw::test {

// One message row; the search row is added with the same texts when fts_id
// is set.
struct MessageFixture {
    std::int64_t account_id = 1;
    std::int64_t folder_id = 1;
    std::string subject{};
    std::string from_name{};
    std::string from_addr{};
    std::string to_text{};
    std::string body{};
    std::int64_t date = 0;
    bool seen = false;
    std::optional<std::int64_t> fts_id{};
};

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::open_store(data_dir());
        connection.emplace(store::db::open_database(db_path(), store::db::worker_cache_kib));
        store::db::migrate(db());
    }

    const std::filesystem::path& data_dir() const { return dir.path(); }
    std::filesystem::path db_path() const { return dir / "tanglewick.db"; }
    store::db::Connection& db() { return *connection; }

    std::int64_t add_account(const std::string& email) {
        store::db::execute(db(),
                           "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, "
                           "smtp_host, smtp_port, smtp_security) VALUES(?1, ?1, ?1, 'imap.test', 993, 'tls', "
                           "'smtp.test', 465, 'tls')",
                           {email});
        return db().last_insert_rowid();
    }

    std::int64_t add_folder(std::int64_t account_id, const std::string& path, const std::string& role = "",
                            bool local = false) {
        store::db::execute(db(), "INSERT INTO folders(account_id, path, name, delim, role, local) "
                                 "VALUES(?1, ?2, ?2, '/', ?3, ?4)",
                           {account_id, path, role, local});
        return db().last_insert_rowid();
    }

    std::int64_t add_message(const MessageFixture& m) {
        store::db::execute(db(),
                           "INSERT INTO messages(account_id, folder_id, subject, from_name, from_addr, to_text, "
                           "date, seen, fts_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                           {m.account_id, m.folder_id, m.subject, m.from_name, m.from_addr, m.to_text, m.date,
                            m.seen, m.fts_id});
        const std::int64_t id = db().last_insert_rowid();
        if (m.fts_id)
            store::db::execute(db(),
                               "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                               "VALUES(?1, ?2, ?3, ?4, ?5, '')",
                               {*m.fts_id, m.subject, m.from_name + " " + m.from_addr, m.to_text, m.body});
        return id;
    }

    std::int64_t count(const std::string& sql) {
        return store::db::query_one(db(), sql, {}, store::db::read_integer, store::db::Caching::once);
    }

    TempDir dir;
    std::optional<store::db::Connection> connection;
};

}  // namespace tw::test
