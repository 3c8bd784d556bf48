#pragma once
// A connection to the mail database. Each thread opens its own; a connection
// is never used by two threads at once. Closing is dropping it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db/counts_memo.h"
#include "store/db/statement.h"
#include "store/db/transaction_files.h"
#include "store/store_key.h"

struct sqlite3;

namespace tw::store::db {

// Idle prepared statements keyed by their text, the least recently used
// dropped first beyond the capacity.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // An idle statement of that text, taken out of the cache, or nullptr.
    sqlite3_stmt* take(std::string_view sql);
    // Keeps a statement that is done with (already reset).
    void give_back(std::string sql, sqlite3_stmt* stmt);
    std::size_t size() const;

private:
    std::size_t capacity_;
    std::vector<std::pair<std::string, sqlite3_stmt*>> idle_;  // most recently used last
};

class Connection {
public:
    // Takes ownership of an open handle. `data_dir` is the directory the
    // database belongs to (empty: none, and no file is ever removed for it).
    explicit Connection(sqlite3* handle, std::filesystem::path data_dir = {});
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection();

    sqlite3* handle() const { return handle_.get(); }

    // Runs one or several statements, discarding any rows. Throws Error
    // with the library's text; statements before the failing one stay done.
    void execute_batch(std::string_view sql);
    // A statement prepared through the cache (its compiled form reused).
    Statement prepare_cached(std::string_view sql);
    // A statement prepared for one use, for texts that carry identifiers.
    Statement prepare(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::size_t cached_statements() const { return cache_->size(); }

    // True while a transaction (or a savepoint begun outside one) is open.
    bool in_transaction() const;
    // Where the database stands now (see ChangeMark); none inside a
    // transaction, whose changes a rollback may undo without a trace in the
    // mark. Throws Error with the library's text.
    std::optional<ChangeMark> change_mark();
    // Counting answers kept on this connection (see CountsMemo).
    CountsMemo& counts_memo() { return *counts_; }
    // The data directory whose message files this database's rows name.
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // The files the open transaction wrote and queued for removal.
    TransactionFiles& transaction_files() { return files_; }

private:
    sqlite3_stmt* compile(std::string_view sql);

    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    // The destructor empties the cache before the handle closes.
    std::unique_ptr<StatementCache> cache_;
    std::unique_ptr<sqlite3, Closer> handle_;
    std::unique_ptr<CountsMemo> counts_;
    std::filesystem::path data_dir_;
    TransactionFiles files_;
};

// The text as an SQL text literal: single quotes around, quotes inside
// doubled. For statements that take no bound parameters.
std::string quoted_literal(std::string_view text);

// The text the library gives for its most recent failure on the handle.
std::string library_error(sqlite3* handle);

// Gives the database key text for the directory that holds the database.
using KeySource = std::function<DatabaseKeyText(const std::filesystem::path& data_dir)>;

inline constexpr int commands_cache_kib = 32000;
inline constexpr int worker_cache_kib = 6000;
inline constexpr std::size_t statement_cache_capacity = 48;
inline constexpr std::string_view unreadable_database_text =
    "Tanglewick cannot read its database with the key it has.";

// Opens (creating when missing) the database file, first moving back a plain
// database that an interrupted one-time encryption left set aside (see
// recover_set_aside_database). Unless the file is plain
// SQLite, keys it with the key of the directory holding it (the store's key
// cache) and checks that it reads. Sets the connection's settings with the
// given page cache in KiB. Throws Error: the library's text, the key cache's
// text, or unreadable_database_text for a wrong key or a damaged file.
Connection open_database(const std::filesystem::path& path, int cache_kib);
// The same with another source of the key.
Connection open_database(const std::filesystem::path& path, int cache_kib, const KeySource& key_source);

// True when the file begins with the 16-byte header of an unencrypted
// SQLite database; false for anything else, a missing or short file included.
bool is_plain_sqlite(const std::filesystem::path& path);

}  // namespace tw::store::db
