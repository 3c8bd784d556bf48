// The database connection against real SQLCipher and a real keyring: keying,
// the encrypted file on disk, settings, statements and transactions.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/error.h"
#include "db_test_support.h"
#include "store/db/transaction.h"
#include "store/key_cache.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "store_test_support.h"

namespace tw::store::db {
namespace {
namespace fs = std::filesystem;

// Exercises opening, keying, querying and locking of database connections on real files. The tests
// look at each database from several sides: through Connection, through the raw bytes and modes of
// its files, and through the sqlcipher command-line tool, which acts as a separate process and
// must be installed. Tests that examine or copy a file at rest drop the fixture's connection
// first. The lock test swaps SQLite's default file system for one that reports waiting, so it has
// to do that before it opens the connection it watches.
struct CliResult {
    int status = 0;
    std::string output;
};

// Runs the sqlcipher command-line tool on the file with the SQL on its input.
CliResult run_sqlcipher(const fs::path& database, const fs::path& scratch, const std::string& sql) {
    // The SQL goes through a file because it contains both kinds of quotes, which would otherwise
    // have to survive the shell.
    const fs::path script = scratch / "cli.sql";
    test::write_text(script, sql);
    // 2>&1 puts error messages into the same output as the results, so one string shows both.
    const std::string command = "sqlcipher -batch '" + database.string() + "' < '" + script.string() + "' 2>&1";
    CliResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // No process was started, so there is no exit status to report.
    if (pipe == nullptr) return {-1, "popen failed"};
    // A line longer than the buffer arrives in several pieces, which are simply joined again.
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) result.output += buffer.data();
    // pclose waits for the tool to end and returns its wait status, which is not the plain exit
    // code: exit code 1 typically shows as 256. Only a comparison with zero is meaningful here.
    result.status = ::pclose(pipe);
    return result;
}

// A plain (unencrypted) SQLite file made without any key.
void make_plain_database(const fs::path& path) {
    sqlite3* raw = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES('plain row');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
}

using ConnectionTest = test::DbTest;

// The database and its companions are there and readable by their owner
// only; a new database has no companions until its first write.
void expect_owner_only(const fs::path& database, const std::string& when, bool companions = true) {
    // The empty suffix stands for the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path path = database.string() + suffix;
        // `*suffix` is zero for the empty suffix, so the database itself is checked even when its
        // companions may be missing.
        if (!companions && *suffix && !fs::exists(path)) continue;
        EXPECT_EQ(test::mode_of(path), 0600u) << "tanglewick.db" << suffix << " " << when;
    }
}

TEST_F(ConnectionTest, NewDatabaseIsEncryptedFromItsFirstPageAndOpensOnlyWithItsKey) {
    add_account("unmistakable-marker@example.test");
    connection.reset();  // closing is dropping; WAL content stays beside the file

    // The new row may still be in the log alone, so both files are searched.
    const std::string bytes = test::read_text(db_path()) + test::read_text(fs::path(db_path().string() + "-wal"));
    EXPECT_FALSE(is_plain_sqlite(db_path()));
    EXPECT_EQ(bytes.find("unmistakable-marker"), std::string::npos);
    // A plain SQLite file starts with this text; here even the first page must not show it.
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);

    const CliResult without_key = run_sqlcipher(db_path(), dir.path(), "SELECT email FROM accounts;\n");
    EXPECT_NE(without_key.status, 0) << without_key.output;
    EXPECT_EQ(without_key.output.find("unmistakable-marker"), std::string::npos);

    // The key has to be given before the first statement that reads the file. It stands in double
    // quotes because the key text has single quotes of its own, as in x'...'.
    const CliResult with_key = run_sqlcipher(
        db_path(), dir.path(), "PRAGMA key = \"" + std::string(database_key(data_dir()).view()) + "\";\nSELECT email FROM accounts;\n");
    EXPECT_NE(with_key.output.find("unmistakable-marker@example.test"), std::string::npos) << with_key.output;

    Connection reopened = open_database(db_path(), commands_cache_kib);
    EXPECT_EQ(query_one(reopened, "SELECT email FROM accounts", {}, read_text), "unmistakable-marker@example.test");
}

// Every file of the store is its owner's alone, whatever umask the program
// was started with.
TEST_F(ConnectionTest, DatabaseAndItsCompanionsAreOwnerOnlyUnderAPermissiveUmask) {
    // Ignores the path it is given and returns the store's own key, so that databases in other
    // directories can be opened with it.
    const auto key = [this](const fs::path&) { return database_key(data_dir()); };
    // With these masks, files created in the ordinary way would come out as 0644 and 0664,
    // readable by others.
    for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const test::UmaskGuard umask_guard(mask);
        // The number in the directory name is decimal: 022 gives "umask 18" and 002 gives "umask
        // 2". Each mask thus gets a fresh database.
        const fs::path path = dir / ("umask " + std::to_string(mask)) / "tanglewick.db";
        fs::create_directories(path.parent_path());
        {
            Connection fresh = open_database(path, worker_cache_kib, key);
            expect_owner_only(path, "right after it was made", false);
            fresh.execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
            expect_owner_only(path, "after the first write");
        }
        Connection reopened = open_database(path, worker_cache_kib, key);
        // From here on the companions must be present as well, because the last argument is left
        // at its default.
        expect_owner_only(path, "right after opening it again");
        reopened.execute_batch("INSERT INTO t VALUES(2)");
        expect_owner_only(path, "after writing again");
    }
}

// A store made by an older version may have its database readable by others.
TEST_F(ConnectionTest, OpeningMakesADatabaseThatOthersCouldReadOwnerOnly) {
    const test::UmaskGuard umask_guard(022);
    add_account("a@example.test");
    // All three files exist by now, since the account was written through the fixture's
    // connection, which is still open.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::permissions(db_path().string() + suffix, fs::perms(0644));
    Connection reopened = open_database(db_path(), worker_cache_kib);
    expect_owner_only(db_path(), "after opening");
    EXPECT_EQ(query_one(reopened, "SELECT email FROM accounts", {}, read_text), "a@example.test");
}

// The locks of a connection belong to its process, and closing any file
// of the database in that process would drop them: opening another
// connection must leave them alone, so that no other process can take the
// database for itself (here: leave write-ahead logging) meanwhile.
TEST_F(ConnectionTest, OpeningAnotherConnectionKeepsTheLocksOfTheOpenOnes) {
    add_account("a@example.test");
    { Connection second = open_database(db_path(), worker_cache_kib); }
    // By now one extra connection has been opened and closed and another is opened, so both
    // opening and closing are covered while the fixture's connection stays open.
    Connection third = open_database(db_path(), worker_cache_kib);
    // Leaving write-ahead logging needs the database exclusively, so the tool can succeed only if
    // the locks of this process are gone.
    const CliResult other_process = run_sqlcipher(
        db_path(), dir.path(),
        "PRAGMA key = \"" + std::string(database_key(data_dir()).view()) + "\";\nPRAGMA journal_mode = DELETE;\n");
    EXPECT_EQ(other_process.output.find("delete"), std::string::npos) << other_process.output;
    EXPECT_EQ(query_one(db(), "PRAGMA journal_mode", {}, read_text), "wal");
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
}

TEST_F(ConnectionTest, KeyThatDoesNotFitOrDamagedFileGivesOneMessage) {
    add_account("a@example.test");
    connection.reset();
    // The key has the right form, x'...' around 64 hex digits, so it is refused for not fitting
    // this database and not for how it is written.
    const auto other_key = [](const fs::path&) { return test::key_text_of("x'" + std::string(64, 'A') + "'"); };
    EXPECT_EQ(test::error_of([&] { open_database(db_path(), worker_cache_kib, other_key); }), unreadable_database_text);

    const fs::path damaged = dir / "damaged" / "tanglewick.db";
    // Without the plain SQLite header the file counts as encrypted, and its bytes do not decrypt
    // to a database. The message is the same as for a key that does not fit.
    test::write_text(damaged, std::string(4096, '\x5a'));
    EXPECT_EQ(test::error_of([&] { open_database(damaged, worker_cache_kib, other_key); }), unreadable_database_text);
}

TEST_F(ConnectionTest, MissingStoreKeyIsReportedWithTheKeyCachesOwnText) {
    connection.reset();
    const fs::path elsewhere = dir / "moved";
    fs::create_directories(elsewhere);
    // Only the main file is copied. The expected error is about the key, so it does not matter
    // whether the latest rows are in the copy.
    fs::copy_file(db_path(), elsewhere / "tanglewick.db");
    // The keyring lost the key, and an encrypted database forbids making a new one.
    delete_secret(store_key_entry);
    EXPECT_EQ(test::error_of([&] { open_database(elsewhere / "tanglewick.db", worker_cache_kib); }), key_missing_text);
}

TEST_F(ConnectionTest, PlainDatabaseOpensWithoutAKey) {
    const fs::path plain = dir / "plain" / "tanglewick.db";
    fs::create_directories(plain.parent_path());
    make_plain_database(plain);
    bool key_asked = false;
    // The return type is written out because a lambda that only throws would be deduced to return
    // void. Being asked for a key would both set the flag and make the opening fail.
    Connection connection_to_plain =
        open_database(plain, worker_cache_kib, [&](const fs::path&) -> DatabaseKeyText {
            key_asked = true;
            throw Error("no key here");
        });
    EXPECT_FALSE(key_asked);
    EXPECT_EQ(query_one(connection_to_plain, "SELECT x FROM t", {}, read_text), "plain row");
}

TEST_F(ConnectionTest, PlainSqliteHeaderIsRecognisedOnlyWhenWhole) {
    // The header is 15 characters and a zero byte. The length is given because the string would
    // otherwise end before that zero.
    const std::string header("SQLite format 3\0", 16);
    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: no file
        bool plain;
    };
    // The cases sit on both sides of the 16-byte border: 15 bytes are too few, 16 are enough, and
    // 16 with a last byte of "x" do not match. A missing file is answered with false, not with an
    // error.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"empty", "", false},
        {"fifteen bytes", header.substr(0, 15), false},
        {"exact header", header, true},
        {"header and pages", header + std::string(100, 'x'), true},
        {"last header byte not zero", std::string("SQLite format 3x") + "rest", false},
        {"encrypted", test::read_text(db_path()), false},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / "headers" / (c.name + ".db");
        if (c.content) test::write_text(path, *c.content);
        EXPECT_EQ(is_plain_sqlite(path), c.plain) << c.name;
    }
}

TEST_F(ConnectionTest, ConnectionSettingsFollowTheCallersCacheSize) {
    Connection commands = open_database(db_path(), commands_cache_kib);
    EXPECT_EQ(query_one(commands, "PRAGMA journal_mode", {}, read_text), "wal");
    // A negative cache_size is an amount in KiB, a positive one would be a number of pages.
    // 33554432 bytes are 32 MiB, temp_store 2 keeps temporary data in memory, synchronous 1 is
    // NORMAL, and the busy timeout of 15000 ms is 15 seconds.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"PRAGMA synchronous", 1},          {"PRAGMA cache_size", -commands_cache_kib},
        {"PRAGMA journal_size_limit", 33554432}, {"PRAGMA temp_store", 2},
        {"PRAGMA busy_timeout", 15000},
    };
    for (const auto& [pragma, value] : expected) EXPECT_EQ(query_one(commands, pragma, {}, read_integer), value) << pragma;
    EXPECT_EQ(query_one(db(), "PRAGMA cache_size", {}, read_integer), -worker_cache_kib);
    EXPECT_FALSE(query_one(db(), "PRAGMA cipher_version", {}, read_text).empty());
}

TEST_F(ConnectionTest, StatementCacheKeepsAtMost48AndAllowsTheSameTextTwiceAtOnce) {
    // Sixty different texts are more than the cache may keep, so some have to be dropped on the
    // way.
    for (int i = 0; i < 60; ++i)
        (void)query_one(db(), "SELECT " + std::to_string(i), {}, read_integer);
    EXPECT_EQ(db().cached_statements(), statement_cache_capacity);

    Statement outer = db().prepare_cached("SELECT id FROM accounts ORDER BY id");
    // The first statement is still in use, so the same text must yield a second, independent one.
    // Sharing it would let a step of one move the other.
    Statement inner = db().prepare_cached("SELECT id FROM accounts ORDER BY id");
    // Without a row, both step calls would return false.
    add_account("x@example.test");
    outer.bind_all({});
    inner.bind_all({});
    EXPECT_TRUE(outer.step());
    EXPECT_TRUE(inner.step());
}

TEST_F(ConnectionTest, ParameterCountMustFitTheStatement) {
    const std::string sql = "SELECT ?1 + ?2";
    // SQLite itself would treat the missing parameter as NULL and quietly return NULL for the sum,
    // so the count is checked before the statement runs.
    EXPECT_EQ(test::error_of([&] { query_row(db(), sql, {1}, read_integer); }),
              "Wrong number of parameters: the statement takes 2, 1 given");
    EXPECT_EQ(test::error_of([&] { query_row(db(), sql, {1, 2, 3}, read_integer); }),
              "Wrong number of parameters: the statement takes 2, 3 given");
    EXPECT_EQ(query_row(db(), sql, {1, 2}, read_integer), 3);
}

TEST_F(ConnectionTest, TextWithNulCharactersIsBoundAndReadWhole) {
    // Ten bytes: a NUL, the 7 of "local/a", another NUL and "b".
    const std::string with_nul("\0local/a\0b", 10);
    execute(db(), "INSERT INTO settings(key, value) VALUES(?1, ?2)", {with_nul, with_nul});
    EXPECT_EQ(query_one(db(), "SELECT value FROM settings WHERE key = ?1", {with_nul}, read_text), with_nul);
    // SQLite's length() of a text stops at the first NUL and would give 0 here; as a blob, all the
    // bytes are counted.
    EXPECT_EQ(query_one(db(), "SELECT length(CAST(value AS BLOB)) FROM settings", {}, read_integer), 10);
    // The first 8 bytes of the key, up to the second NUL, must not match the longer key.
    EXPECT_FALSE(query_row(db(), "SELECT value FROM settings WHERE key = ?1", {std::string("\0local/a", 8)}, read_text));
}

TEST_F(ConnectionTest, SingleRowQueryTakesTheFirstRowAndTellsNoRowsApart) {
    add_account("first@example.test");
    add_account("second@example.test");
    // Two rows match and only the first is returned, so the ORDER BY decides which one that is.
    EXPECT_EQ(query_row(db(), "SELECT email FROM accounts ORDER BY id", {}, read_text), "first@example.test");
    EXPECT_EQ(query_row(db(), "SELECT email FROM accounts WHERE id = ?1", {999}, read_text), std::nullopt);
    EXPECT_EQ(query_list(db(), "SELECT email FROM accounts ORDER BY id DESC", {}, read_text),
              (std::vector<std::string>{"second@example.test", "first@example.test"}));
}

TEST_F(ConnectionTest, ColumnReadersRefuseOtherTypesAndOutOfRangeValues) {
    struct Case {
        std::string value_sql;
        std::function<void(const Row&)> read;
        bool fails;
    };
    // The readers do not convert: the text '993' is no port, 1.5 is no integer and the number 12
    // is no text. The limits are tried on both sides: 65535 is the highest port, and 4294967295
    // (2^32 - 1) is the highest uid while one more fails. NULL passes only through a reader for
    // optional values.
    const std::vector<Case> cases = {
        {"70000", [](const Row& r) { (void)r.port(0); }, true},
        {"-1", [](const Row& r) { (void)r.port(0); }, true},
        {"65535", [](const Row& r) { (void)r.port(0); }, false},
        {"'993'", [](const Row& r) { (void)r.port(0); }, true},
        {"'12'", [](const Row& r) { (void)r.integer(0); }, true},
        {"NULL", [](const Row& r) { (void)r.integer(0); }, true},
        {"1.5", [](const Row& r) { (void)r.integer(0); }, true},
        {"12", [](const Row& r) { (void)r.text(0); }, true},
        {"NULL", [](const Row& r) { (void)r.text(0); }, true},
        {"NULL", [](const Row& r) { EXPECT_EQ(r.optional_text(0), std::nullopt); }, false},
        {"4294967296", [](const Row& r) { (void)r.optional_uid(0); }, true},
        {"4294967295", [](const Row& r) { EXPECT_EQ(r.optional_uid(0), 4294967295u); }, false},
        {"2", [](const Row& r) { EXPECT_TRUE(r.boolean(0)); }, false},
    };
    for (const Case& c : cases) {
        const std::string failure = test::error_of([&] {
            query_one(db(), "SELECT " + c.value_sql + " AS v", {}, [&](const Row& row) {
                c.read(row);
                // The query needs some value from its reader; the check itself is done by then.
                return 0;
            });
        });
        // An empty failure text means the read went through, so it must be empty exactly for the
        // cases not marked as failing.
        EXPECT_EQ(!failure.empty(), c.fails) << c.value_sql << ": " << failure;
    }
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
    {
        // Leaving the block without a commit undoes the account just added.
        Transaction tx(db());
        add_account("rolled-back@example.test");
    }
    {
        Transaction tx(db());
        add_account("kept@example.test");
        tx.commit();
    }
    EXPECT_EQ(query_list(db(), "SELECT email FROM accounts", {}, read_text),
              std::vector<std::string>{"kept@example.test"});
    // A failure inside the guard leaves nothing either.
    EXPECT_THROW(
        {
            Transaction tx(db());
            add_account("half@example.test");
            execute(db(), "INSERT INTO no_such_table VALUES(1)", {}, Caching::once);
        },
        Error);
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
}

// SQLite's default file system with one change: its sleep, which a busy
// timeout waits with, first tells that a connection opened while this is in
// place has met a lock and is waiting. Installed as the default while it
// lives.
class WaitSignallingVfs {
public:
    // The new file system is a copy of the default one, so its other functions work as before. The
    // copied pNext is SQLite's own list link and is cleared before the copy is registered under
    // its own name.
    WaitSignallingVfs() : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
        vfs_.zName = "tw-wait-signal";
        vfs_.pNext = nullptr;
        vfs_.xSleep = &WaitSignallingVfs::sleep;
        // Set before registering, because sleep finds its object through this pointer and may be
        // called as soon as a connection uses the file system.
        current_ = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // SQLite keeps the address of vfs_, so a copy of the object would not be the one that is
    // registered.
    WaitSignallingVfs(const WaitSignallingVfs&) = delete;
    WaitSignallingVfs& operator=(const WaitSignallingVfs&) = delete;
    // Makes the former default the default again before the copy is taken off the list.
    // Connections opened through the copy must be closed before this runs, as they still use it.
    ~WaitSignallingVfs() {
        sqlite3_vfs_register(base_, 1);
        sqlite3_vfs_unregister(&vfs_);
        current_ = nullptr;
    }

    // Waits until a connection waited or `done` holds; true when one waited.
    bool wait_for_a_wait_unless(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        // The 30 seconds only keep a failing run from hanging; normally a wait or `done` ends it
        // much earlier.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waited_ || done(); });
        return waited_;
    }

    // Wakes wait_for_a_wait_unless to look at its `done` again.
    void tell() {
        // The lock closes a gap: without it the notice could fall between the waiter's look at
        // `done` and its going to sleep, and would be lost.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    // SQLite calls this through a plain function pointer, so it is static and reaches its object
    // through current_.
    static int sleep(sqlite3_vfs*, int microseconds) {
        WaitSignallingVfs& self = *current_;
        {
            // The lock is held only to set the flag; it is released before the real sleep, so the
            // waiting test can go on meanwhile.
            std::lock_guard lock(self.mutex_);
            self.waited_ = true;
        }
        self.changed_.notify_all();
        // The default file system's function gets its own object, not the copy.
        return self.base_->xSleep(self.base_, microseconds);
    }

    // A single pointer for the whole program, so only one such object may exist at a time.
    static inline WaitSignallingVfs* current_ = nullptr;
    // Must stay declared before vfs_: members are initialised in this order, and vfs_ is copied
    // from what base_ points to.
    sqlite3_vfs* base_;
    sqlite3_vfs vfs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Never cleared: one wait seen at any time is enough.
    bool waited_ = false;
};

// The second writer meets the first one's lock and waits on it (its busy
// timeout), then writes once the first commits.
TEST_F(ConnectionTest, SecondWriterWaitsForTheFirstInsteadOfFailing) {
    // Has to come before the next line, since a connection takes the default file system when it
    // is opened. The fixture's connection was opened earlier and does not use this one. Declared
    // first, it is also destroyed after `other`.
    WaitSignallingVfs vfs;
    Connection other = open_database(db_path(), worker_cache_kib);
    Transaction first(db());
    // After this write the first transaction holds the write lock and keeps it until it commits.
    add_account("first@example.test");
    std::atomic<bool> second_done{false};
    // A plain string is enough: the thread writes it, and it is read only after the join.
    std::string second_error;
    std::thread second_writer([&] {
        // An exception that left the thread's function would end the whole program, so the error
        // is kept as text and compared later.
        try {
            Transaction second(other);
            execute(other, "INSERT INTO settings(key, value) VALUES('k', 'v')", {});
            second.commit();
        } catch (const Error& error) {
            second_error = error.message();
        }
        // Set after success and after failure alike, and before tell, so the main thread stops
        // waiting even if the second writer never met the lock.
        second_done = true;
        vfs.tell();
    });
    // Returns while the first transaction is still open, so the two checks below look at the
    // moment when the second writer should be held up.
    const bool waited = vfs.wait_for_a_wait_unless([&] { return second_done.load(); });
    EXPECT_TRUE(waited) << "the second writer did not wait for the lock";
    EXPECT_FALSE(second_done.load()) << "the second writer went on while the first held the lock";
    // Releases the lock; the second writer gets it on one of its next tries, well within its
    // 15-second busy timeout.
    first.commit();
    second_writer.join();
    EXPECT_EQ(second_error, "");
    // One account from the first writer and one setting from the second.
    EXPECT_EQ(count("SELECT count(*) FROM accounts") + count("SELECT count(*) FROM settings"), 2);
}

}  // namespace
}  // namespace tw::store::db
