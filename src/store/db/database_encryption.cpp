/*
 * Replaces a plain database with an encrypted copy through two renames, and puts right at a later
 * open what an interruption between them left. The plain file's log is first folded in and its
 * rows counted; those counts then travel to the check of the finished copy. Until the copy has
 * passed, the plain file keeps its path, and afterwards it waits under a second name until the
 * copy has taken its place. Each failure path therefore has just the copy to delete and at most
 * one rename to undo.
 */
#include "store/db/database_encryption.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/error.h"
#include "base/os_error.h"
#include "store/db/open_steps.h"
#include "store/db/query.h"
#include "store/file_io.h"
#include "store/key_cache.h"

namespace tw::store::db {
namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& database, std::string_view suffix) {
    // += joins the text to the file name itself, where / would start a new path component: "a.db"
    // with "-wal" gives "a.db-wal".
    fs::path out = database;
    out += std::string(suffix);
    return out;
}

void remove_quietly(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void remove_with_companions(const fs::path& path) noexcept {
    remove_quietly(path);
    remove_quietly(with_suffix(path, "-wal"));
    remove_quietly(with_suffix(path, "-shm"));
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw Error(os_error_text(errno));
}

// An existing database file opened without a key; a missing one is an error.
// Files it attaches are created when `attach_creates` is set.
Connection open_existing(const fs::path& path, bool attach_creates = false) {
    if (!entry_exists(path)) throw Error(os_error_text(ENOENT));
    Connection connection = open_connection(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (attach_creates ? SQLITE_OPEN_CREATE : 0));
    set_busy_timeout(connection);
    return connection;
}

Connection open_keyed(const fs::path& path, const DatabaseKeyText& key_text) {
    Connection connection = open_existing(path);
    set_key(connection, key_text);
    return connection;
}

// Moves everything in the write-ahead log into the main file and makes the
// plain database one self-contained file; answers its row counts.
TableCounts settle_plain_database(const fs::path& database) {
    Connection connection = open_existing(database);
    connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
    const TableCounts counts = table_counts(connection);
    // Outside write-ahead mode the database is the main file alone, so renaming that one file
    // later moves all of it.
    connection.execute_batch("PRAGMA journal_mode = 'DELETE'");
    return counts;
}

std::string bracketed(const TableCounts& counts) {
    std::string out = "[";
    // The separator goes before each number but the first: counts 3 and 12 give "[3, 12]".
    for (std::size_t i = 0; i < counts.size(); ++i) out += (i ? ", " : "") + std::to_string(counts[i]);
    return out + "]";
}

// The copy is attached without a key in the statement and keyed through the
// library's key call before its first page is written.
void export_encrypted(const fs::path& plain, const fs::path& copy, const DatabaseKeyText& key_text) {
    Connection source = open_existing(plain, true);
    // Creates the copy empty and owner-only before ATTACH opens it, so the mail is not written
    // into a file with wider permissions.
    make_database_files_private(copy);
    source.execute_batch("ATTACH DATABASE " + quoted_literal(copy.string()) + " AS encrypted");
    set_key(source, key_text, "encrypted");
    source.execute_batch("SELECT sqlcipher_export('encrypted')");
    source.execute_batch("DETACH DATABASE encrypted");
    Connection encrypted = open_keyed(copy, key_text);
    // The journal mode is stored in the database file, so connections that open the copy later
    // find write-ahead logging on.
    encrypted.execute_batch("PRAGMA journal_mode = 'WAL'");
}

void check_copy(const fs::path& copy, const DatabaseKeyText& key_text, const TableCounts& counts) {
    // Matching counts and a sound structure say nothing about encryption, so the raw header is
    // looked at separately, before the keyed open.
    if (is_plain_sqlite(copy)) throw Error("the database copy was not encrypted");
    Connection encrypted = open_keyed(copy, key_text);
    const TableCounts after = table_counts(encrypted);
    if (after != counts)
        throw Error("the encrypted copy does not match the original (" + bracketed(counts) + " rows, " +
                    bracketed(after) + " after)");
    // Equal counts show that no rows are missing; this looks at the structure of the pages that
    // hold them.
    const std::string check = quick_check(encrypted);
    if (check != "ok") throw Error("the encrypted copy failed its check: " + check);
}

void run_step(const EncryptionStepHook& hook, std::string_view step) {
    // Calling an empty std::function would throw, and the hook is empty by default.
    if (hook) hook(step);
}

}  // namespace

fs::path encrypting_copy_path(const fs::path& database) { return with_suffix(database, ".encrypting"); }
fs::path set_aside_plain_path(const fs::path& database) { return with_suffix(database, ".plain"); }

std::string quick_check(Connection& connection) {
    return query_one(connection, "PRAGMA quick_check", {}, read_text, Caching::once);
}

void rekey_copy(const fs::path& plain, const fs::path& copy, const DatabaseKeyText& key_text,
                const TableCounts& counts) {
    export_encrypted(plain, copy, key_text);
    // The connections of the export are closed by now, so the check reads the copy through a fresh
    // one, with the key, as a later open would.
    check_copy(copy, key_text, counts);
}

void recover_set_aside_database(const fs::path& database) noexcept {
    const fs::path set_aside = set_aside_plain_path(database);
    if (!entry_exists(set_aside)) return;
    // An empty database path beside a set-aside file is the state between the two renames of
    // encrypt_plain_database. When the path holds a plain database instead, both files stay as
    // they are.
    if (!entry_exists(database)) {
        (void)std::rename(set_aside.c_str(), database.c_str());
    } else if (!is_plain_sqlite(database)) {
        remove_quietly(set_aside);
    }
}

void encrypt_plain_database(const fs::path& database, const EncryptionStepHook& hook) {
    const fs::path dir = database.has_parent_path() ? database.parent_path() : fs::path(".");
    // The key comes first: when it cannot be had, this throws before a file has been touched.
    const DatabaseKeyText key_text = database_key(dir);
    recover_set_aside_database(database);
    const fs::path copy = encrypting_copy_path(database);
    // A copy left by an interrupted run would bring its old tables into the export, which needs an
    // empty target.
    remove_quietly(copy);

    run_step(hook, "checkpoint");
    const TableCounts counts = settle_plain_database(database);
    const fs::path set_aside = set_aside_plain_path(database);
    try {
        run_step(hook, "copy");
        rekey_copy(database, copy, key_text, counts);
        run_step(hook, "companions");
        // The encrypted file is about to take this name, and a log left here by the plain database
        // would then be taken for its own.
        remove_quietly(with_suffix(database, "-wal"));
        remove_quietly(with_suffix(database, "-shm"));
        run_step(hook, "set aside");
        rename_or_throw(database, set_aside);
    } catch (...) {
        // The rename to the set-aside name is the last call of the block, so on any failure here
        // the plain database is still at its path.
        remove_with_companions(copy);
        throw;
    }
    try {
        run_step(hook, "move in");
        rename_or_throw(copy, database);
    } catch (...) {
        // Put the plain database back; when even that fails, the next open
        // finds it under the set-aside name.
        (void)std::rename(set_aside.c_str(), database.c_str());
        remove_with_companions(copy);
        throw;
    }
    // An exception from the hook ends here too: with the encrypted file in place, the caller must
    // not be told that the encryption failed.
    try {
        run_step(hook, "delete plain");
        remove_quietly(set_aside);
    } catch (...) {
        // The encrypted database is in place; the next open removes the rest.
    }
}

}  // namespace tw::store::db
