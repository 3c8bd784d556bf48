// The schema: a database of an older version brought up to date, running
// the schema again on a current one, and the per-table counts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test_support.h"

namespace tw::store::db {
namespace {

// Tables as an older version made them: no folders.local, no
// accounts.archive, the folder/date index without the id, no remote devices,
// no queue of file removals.
constexpr const char* old_schema = R"sql(
CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '#f26a1b',
  auth_type TEXT NOT NULL DEFAULT 'password', username TEXT NOT NULL, imap_host TEXT NOT NULL,
  imap_port INTEGER NOT NULL, imap_security TEXT NOT NULL, smtp_host TEXT NOT NULL,
  smtp_port INTEGER NOT NULL, smtp_security TEXT NOT NULL, accept_invalid_certs INTEGER NOT NULL DEFAULT 0);
CREATE TABLE folders(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, path TEXT NOT NULL,
  name TEXT NOT NULL, delim TEXT, role TEXT NOT NULL DEFAULT '', selectable INTEGER NOT NULL DEFAULT 1,
  uidvalidity INTEGER, UNIQUE(account_id, path));
CREATE TABLE messages(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, folder_id INTEGER NOT NULL,
  uid INTEGER, message_id TEXT, in_reply_to TEXT, refs TEXT, subject TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '', from_addr TEXT NOT NULL DEFAULT '', to_text TEXT NOT NULL DEFAULT '',
  cc_text TEXT NOT NULL DEFAULT '', date INTEGER NOT NULL DEFAULT 0, size INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0, flagged INTEGER NOT NULL DEFAULT 0, answered INTEGER NOT NULL DEFAULT 0,
  draft INTEGER NOT NULL DEFAULT 0, has_attach INTEGER NOT NULL DEFAULT 0, preview TEXT NOT NULL DEFAULT '',
  att_indexed INTEGER NOT NULL DEFAULT 0, fts_id INTEGER);
CREATE INDEX idx_msg_folder_date ON messages(folder_id, date);
CREATE VIRTUAL TABLE msg_fts USING fts5(subject, sender, recipients, body, attachments,
  tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4');
CREATE TABLE ops(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, payload TEXT NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0);
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, smtp_port,
  smtp_security) VALUES('Old', 'old@example.test', 'old', 'imap.test', 993, 'tls', 'smtp.test', 465, 'tls');
INSERT INTO folders(account_id, path, name, delim, role) VALUES(1, 'INBOX', 'INBOX', '/', 'inbox');
INSERT INTO folders(account_id, path, name, delim, role) VALUES(1, 'Sent', 'Sent', '/', 'sent');
INSERT INTO messages(account_id, folder_id, subject, date, fts_id) VALUES(1, 1, 'kept', 100, 104857600);
INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) VALUES(104857600, 'kept', '', '', '', '');
INSERT INTO settings(key, value) VALUES('theme', 'dark');
)sql";

// Starts from an empty encrypted database instead of the migrated one.
class OldSchema : public test::DbTest {
protected:
    void SetUp() override {
        store::open_store(data_dir());
        connection.emplace(open_database(db_path(), worker_cache_kib));
        db().execute_batch(old_schema);
    }

    std::vector<std::string> schema_dump() {
        return query_list(db(), "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name",
                          {}, read_text);
    }
    bool has_index(const std::string& name) {
        return count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" + name + "'") > 0;
    }
};

TEST_F(OldSchema, MigrationAddsMissingColumnsWithZeroAndReplacesTheOldIndex) {
    ASSERT_TRUE(has_index("idx_msg_folder_date"));
    migrate(db());

    EXPECT_FALSE(has_index("idx_msg_folder_date"));
    for (const char* index : {"idx_msg_folder_date_id", "idx_msg_fts_id", "idx_msg_from", "idx_msg_folder_uid",
                              "idx_msg_folder_seen", "idx_msg_flagged", "idx_msg_attidx"})
        EXPECT_TRUE(has_index(index)) << index;
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE local = 0"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE archive = 0"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE subject = 'kept'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM remote_devices"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM file_removals"), 0);
    // The added columns take part in new rows like declared ones.
    execute(db(), "INSERT INTO folders(account_id, path, name) VALUES(1, 'X', 'X')", {});
    EXPECT_EQ(count("SELECT local FROM folders WHERE path = 'X'"), 0);
}

TEST_F(OldSchema, MigrationOnACurrentDatabaseChangesNothing) {
    migrate(db());
    const auto before = schema_dump();
    const auto counts_before = table_counts(db());
    migrate(db());
    EXPECT_EQ(schema_dump(), before);
    EXPECT_EQ(table_counts(db()), counts_before);
}

TEST_F(OldSchema, MigrationTunesTheSearchIndexOfAnOlderStore) {
    execute(db(), "INSERT INTO msg_fts(msg_fts, rank) VALUES('automerge', 8)", {});
    migrate(db());
    const auto value = [&](const std::string& key) {
        return query_one(db(), "SELECT v FROM msg_fts_config WHERE k = ?1", {key}, read_integer);
    };
    EXPECT_EQ(value("automerge"), 16);
    EXPECT_EQ(value("hashsize"), 8 * 1024 * 1024);
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'kept'"), 1);
}

TEST_F(OldSchema, EnsureColumnAddsOnlyWhatIsMissing) {
    ensure_column(db(), "folders", "local");
    ensure_column(db(), "folders", "local");
    ensure_column(db(), "accounts", "name");  // present as TEXT: left alone
    EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('folders') WHERE name = 'local'"), 1);
    EXPECT_EQ(query_one(db(), "SELECT type FROM pragma_table_info('accounts') WHERE name = 'name'", {}, read_text),
              "TEXT");
}

TEST_F(OldSchema, TableCountsGiveMinusOneForAMissingTable) {
    const std::array<std::int64_t, 7> expected = {1, 2, 1, 1, 0, 1, -1};
    EXPECT_EQ(table_counts(db()), expected);
    migrate(db());
    EXPECT_EQ(table_counts(db())[6], 0);
}

}  // namespace
}  // namespace tw::store::db
