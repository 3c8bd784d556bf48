#include "store/db/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include "base/error.h"
#include "base/os_error.h"
#include "store/db/database_encryption.h"
#include "store/db/fts_snippet.h"
#include "store/db/open_steps.h"
#include "store/db/query.h"
#include "store/db/unicode_lower.h"
#include "store/file_io.h"
#include "store/key_cache.h"

namespace tw::store::db {
namespace {

constexpr int busy_timeout_ms = 15000;
constexpr std::int64_t journal_size_limit = 33554432;
constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The linked library may be plain SQLite (other libraries of the process
// pull it in), which ignores the key and would write the mail in clear.
void require_cipher_library(Connection& connection) {
    const auto version = query_row(
        connection, "PRAGMA cipher_version", {}, [](const Row& row) { return row.optional_text(0).value_or(""); },
        Caching::once);
    if (!version || version->empty())
        throw Error("Tanglewick's database library has no encryption, so it cannot keep mail safely");
}

void apply_key(Connection& connection, const DatabaseKeyText& key_text) {
    // A wrong key is reported once, by the read below, not logged by the library.
    set_key(connection, key_text);
    try {
        (void)query_one(connection, "SELECT count(*) FROM sqlite_master", {}, read_integer, Caching::once);
    } catch (const Error&) {
        throw Error(std::string(unreadable_database_text));
    }
}

void apply_settings(Connection& connection, int cache_kib) {
    set_busy_timeout(connection);
    connection.execute_batch("PRAGMA journal_mode = 'WAL'");
    connection.execute_batch("PRAGMA synchronous = 'NORMAL'");
    connection.execute_batch("PRAGMA cache_size = " + std::to_string(-static_cast<std::int64_t>(cache_kib)));
    connection.execute_batch("PRAGMA journal_size_limit = " + std::to_string(journal_size_limit));
    // Sorts and temporary tables would otherwise spill to unencrypted files.
    connection.execute_batch("PRAGMA temp_store = 'MEMORY'");
}

constexpr mode_t owner_only = 0600;

// The first 16 bytes of an unencrypted database file.
constexpr std::array<char, 16> plain_header = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// is_plain_sqlite of the connection's file, read through the connection's
// own handle of it: opening and closing the file once more would drop the
// locks that the process's other connections hold on it.
bool opened_file_is_plain(Connection& connection) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return false;
    std::array<char, 16> start{};
    // A shorter file reads as a short read, which is not the header either.
    if (file->pMethods->xRead(file, start.data(), static_cast<int>(start.size()), 0) != SQLITE_OK) return false;
    return start == plain_header;
}

// By its path, never through a descriptor: closing one would drop the locks
// that the process's connections hold on the file.
void make_private(const std::filesystem::path& path, bool must_exist) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT && !must_exist) return;
        throw Error(os_error_text(errno));
    }
    if ((info.st_mode & 07777) == owner_only) return;
    if (::chmod(path.c_str(), owner_only) != 0) throw Error(os_error_text(errno));
}

}  // namespace

void make_database_files_private(const std::filesystem::path& path) {
    // A new file is the owner's from its first moment; no connection can
    // hold a lock on it yet.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw Error(os_error_text(errno));
    make_private(path, true);
    for (const char* suffix : {"-wal", "-shm"}) make_private(path.string() + suffix, false);
}

Connection open_connection(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = raw ? library_error(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        throw Error(text);
    }
    // The data directory is the one whose key opens the database: the
    // directory that holds the file.
    return Connection(raw, path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

void set_busy_timeout(Connection& connection) {
    if (sqlite3_busy_timeout(connection.handle(), busy_timeout_ms) != SQLITE_OK)
        throw Error(library_error(connection.handle()));
}

void set_key(Connection& connection, const DatabaseKeyText& key_text, const char* database) {
    connection.execute_batch("PRAGMA cipher_log_source = 'NONE'");
    if (sqlite3_key_v2(connection.handle(), database, key_text.data(), static_cast<int>(key_text.size())) != SQLITE_OK)
        throw Error(library_error(connection.handle()));
}

std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string library_error(sqlite3* handle) {
    const char* text = sqlite3_errmsg(handle);
    return text ? text : "unknown database error";
}

StatementCache::~StatementCache() {
    for (auto& entry : idle_) sqlite3_finalize(entry.second);
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    auto found = std::find_if(idle_.rbegin(), idle_.rend(), [&](const auto& entry) { return entry.first == sql; });
    if (found == idle_.rend()) return nullptr;
    sqlite3_stmt* stmt = found->second;
    idle_.erase(std::next(found).base());
    return stmt;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* stmt) {
    idle_.emplace_back(std::move(sql), stmt);
    if (idle_.size() > capacity_) {
        sqlite3_finalize(idle_.front().second);
        idle_.erase(idle_.begin());
    }
}

std::size_t StatementCache::size() const { return idle_.size(); }

void Connection::Closer::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

Connection::Connection(sqlite3* handle, std::filesystem::path data_dir)
    : cache_(std::make_unique<StatementCache>(statement_cache_capacity)),
      handle_(handle),
      counts_(std::make_unique<CountsMemo>()),
      data_dir_(std::move(data_dir)) {}

Connection::~Connection() {
    cache_.reset();
    handle_.reset();
}

void Connection::execute_batch(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(handle(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string error = message ? message : library_error(handle());
        sqlite3_free(message);
        throw Error(error);
    }
}

Statement Connection::prepare_cached(std::string_view sql) {
    sqlite3_stmt* stmt = cache_->take(sql);
    if (stmt == nullptr) stmt = compile(sql);
    return Statement(stmt, std::string(sql), cache_.get());
}

Statement Connection::prepare(std::string_view sql) { return Statement(compile(sql), std::string(sql), nullptr); }

sqlite3_stmt* Connection::compile(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw Error(library_error(handle()));
    if (stmt == nullptr) throw Error("The statement text holds no statement");
    return stmt;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }

std::int64_t Connection::changes() const { return sqlite3_changes64(handle()); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle()) == 0; }

std::optional<ChangeMark> Connection::change_mark() {
    if (in_transaction()) return std::nullopt;
    Statement version = prepare_cached("PRAGMA data_version");
    if (!version.step()) throw Error("The database did not tell its data version");
    return ChangeMark{version.row().integer(0), sqlite3_total_changes64(handle())};
}

bool is_plain_sqlite(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> start{};
    if (!in.read(start.data(), start.size())) return false;
    return start == plain_header;
}

Connection open_database(const std::filesystem::path& path, int cache_kib) {
    return open_database(path, cache_kib, [](const std::filesystem::path& dir) { return database_key(dir); });
}

Connection open_database(const std::filesystem::path& path, int cache_kib, const KeySource& key_source) {
    // After a crash during the one-time encryption the plain database may wait
    // under another name; opening must find it, not create an empty one.
    recover_set_aside_database(path);
    make_database_files_private(path);
    Connection connection = open_connection(path, open_flags);
    require_cipher_library(connection);
    if (!opened_file_is_plain(connection)) apply_key(connection, key_source(connection.data_dir()));
    apply_settings(connection, cache_kib);
    register_unicode_lower(connection.handle());
    register_fts_snippet(connection.handle());
    return connection;
}

}  // namespace tw::store::db
