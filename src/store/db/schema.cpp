#include "store/db/schema.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "store/db/file_removals.h"
#include "store/db/fts_declaration.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

constexpr std::string_view schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '#f26a1b',
  auth_type TEXT NOT NULL DEFAULT 'password',
  username TEXT NOT NULL,
  imap_host TEXT NOT NULL,
  imap_port INTEGER NOT NULL,
  imap_security TEXT NOT NULL,
  smtp_host TEXT NOT NULL,
  smtp_port INTEGER NOT NULL,
  smtp_security TEXT NOT NULL,
  accept_invalid_certs INTEGER NOT NULL DEFAULT 0,
  archive INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  delim TEXT,
  role TEXT NOT NULL DEFAULT '',
  selectable INTEGER NOT NULL DEFAULT 1,
  uidvalidity INTEGER,
  local INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, path)
);
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  folder_id INTEGER NOT NULL,
  uid INTEGER,
  message_id TEXT,
  in_reply_to TEXT,
  refs TEXT,
  subject TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '',
  from_addr TEXT NOT NULL DEFAULT '',
  to_text TEXT NOT NULL DEFAULT '',
  cc_text TEXT NOT NULL DEFAULT '',
  date INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  flagged INTEGER NOT NULL DEFAULT 0,
  answered INTEGER NOT NULL DEFAULT 0,
  draft INTEGER NOT NULL DEFAULT 0,
  has_attach INTEGER NOT NULL DEFAULT 0,
  preview TEXT NOT NULL DEFAULT '',
  att_indexed INTEGER NOT NULL DEFAULT 0,
  fts_id INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_msg_fts_id ON messages(fts_id);
DROP INDEX IF EXISTS idx_msg_folder_date;
CREATE INDEX IF NOT EXISTS idx_msg_folder_date_id ON messages(folder_id, date DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_msg_from ON messages(from_addr COLLATE NOCASE, from_name);
CREATE INDEX IF NOT EXISTS idx_msg_folder_uid ON messages(folder_id, uid);
CREATE INDEX IF NOT EXISTS idx_msg_folder_seen ON messages(folder_id, seen);
CREATE INDEX IF NOT EXISTS idx_msg_flagged ON messages(flagged) WHERE flagged = 1;
CREATE INDEX IF NOT EXISTS idx_msg_attidx ON messages(att_indexed) WHERE has_attach = 1;
CREATE TABLE IF NOT EXISTS ops(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  payload TEXT NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS remote_devices(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  last_addr TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS file_removals(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL,
  message_id INTEGER
);
)sql";

constexpr std::string_view added_column_declaration = "INTEGER NOT NULL DEFAULT 0";

// How the search index spends its writes. Rows collect in memory up to
// `hashsize` bytes before they are written out as a new segment, so that a
// download batch makes one segment, not several; `automerge` segments of a
// size are merged into one, far fewer merges than the library's 4, so that
// each word's entries are rewritten fewer times as the mailbox grows and a
// download does not slow down with it. Searches read a few more segments;
// their results are the same. A store made with other values takes these.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 2> search_index_settings = {{
    {"hashsize", 8 * 1024 * 1024},
    {"automerge", 16},
}};

void tune_search_index(Connection& connection) {
    for (const auto& [name, value] : search_index_settings) {
        const std::string key(name);
        const auto stored =
            query_row(connection, "SELECT v FROM msg_fts_config WHERE k = ?1", {key}, read_integer, Caching::once);
        if (stored == value) continue;
        execute(connection, "INSERT INTO msg_fts(msg_fts, rank) VALUES(?1, ?2)", {key, value}, Caching::once);
    }
}

}  // namespace

void migrate(Connection& connection) {
    connection.execute_batch(schema_batch);
    connection.execute_batch(fts_table_declaration());
    ensure_column(connection, "folders", "local");
    ensure_column(connection, "accounts", "archive");
    tune_search_index(connection);
    // A run that ended between deleting rows and removing their files left
    // those files queued; one that ended before its rows were committed left
    // their files named in its journal.
    remove_queued_files(connection);
    remove_uncommitted_files(connection);
}

void ensure_column(Connection& connection, std::string_view table, std::string_view column) {
    const std::string count_sql =
        "SELECT count(*) FROM pragma_table_info('" + std::string(table) + "') WHERE name = ?1";
    if (query_one(connection, count_sql, {column}, read_integer, Caching::once) > 0) return;
    connection.execute_batch("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                             std::string(added_column_declaration));
}

std::array<std::int64_t, counted_tables.size()> table_counts(Connection& connection) {
    std::array<std::int64_t, counted_tables.size()> counts{};
    for (std::size_t i = 0; i < counted_tables.size(); ++i) {
        const std::int64_t present =
            query_one(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                      {counted_tables[i]}, read_integer);
        counts[i] = present > 0 ? query_one(connection, "SELECT count(*) FROM " + std::string(counted_tables[i]), {},
                                            read_integer, Caching::once)
                                : -1;
    }
    return counts;
}

}  // namespace tw::store::db
