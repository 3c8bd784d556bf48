// The one-time encryption of an older plain database: a database whose
// write-ahead log still holds rows becomes one encrypted database with the
// same counts, and a failure or a crash at any step leaves a database that
// the next open uses.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "store/db/database_encryption.h"
#include "store/db/schema.h"
#include "store/key_cache.h"
#include "store_test_support.h"

namespace tw::store::db {
namespace {

namespace fs = std::filesystem;

// A plain database with rows of every kind, left with its last rows only in
// the write-ahead log: written by a child process that ends without closing.
// remote_devices is missing, as in the oldest versions. Answers its counts.
TableCounts make_plain_database_with_wal(const fs::path& path) {
    // The child's memory is its own after the fork, so the counts come back to the parent through
    // this side file. Appending to a temporary copy of the path leaves `path` itself unchanged.
    const fs::path counts_file = fs::path(path) += ".counts";
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        Connection c(raw);
        // Has to run before the first rows are written: with automatic checkpoints off, commits
        // stay in the log instead of being copied into the main file.
        c.execute_batch("PRAGMA journal_mode = 'WAL'; PRAGMA wal_autocheckpoint = 0");
        migrate(c);
        // A missing table is counted as -1, which is where the last entry of the expected counts
        // comes from.
        c.execute_batch("DROP TABLE remote_devices");
        c.execute_batch(
            "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, smtp_port, "
            "smtp_security) VALUES('a', 'a@x', 'a', 'h', 993, 'tls', 'h', 465, 'tls');"
            "INSERT INTO folders(account_id, path, name, delim, role) VALUES(1, 'INBOX', 'INBOX', '/', 'inbox');"
            "INSERT INTO settings(key, value) VALUES('theme', 'dark');"
            "INSERT INTO ops(account_id, payload) VALUES(1, '{}');");
        // `n` is bound twice, as the date and as fts_id: message 7 has the subject "report 7",
        // date 7 and fts_id 7. The index rows below take that fts_id as their rowid.
        for (int n = 1; n <= 40; ++n)
            execute(c,
                    "INSERT INTO messages(account_id, folder_id, subject, date, fts_id) VALUES(1, 1, ?1, ?2, ?2);"
                    "",
                    {"report " + std::to_string(n), n});
        c.execute_batch("INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                        "SELECT fts_id, subject, '', '', 'quarterly figures', '' FROM messages");
        const TableCounts counts = table_counts(c);
        std::ofstream out(counts_file);
        for (auto n : counts) out << n << " ";
        // The explicit close flushes the stream. `_exit` runs no destructors, so numbers still
        // buffered would be lost and the parent would read none.
        out.close();
        ::_exit(0);  // no close: the rows stay in the write-ahead log
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return its counts.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TableCounts counts{};
    std::ifstream in(counts_file);
    for (auto& n : counts) in >> n;
    fs::remove(counts_file);
    return counts;
}

// Runs the encryption in a child process that dies at the named step.
void crash_encryption_at(const fs::path& path, std::string_view crash_step) {
    // The exit code tells how the child ended: 0 at the wanted step, 2 when the encryption threw,
    // 3 when it ran to its end without naming that step. A misspelt step therefore fails the test
    // instead of passing unnoticed.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            encrypt_plain_database(path, [&](std::string_view step) {
                // `_exit` skips destructors and stack unwinding, so no cleanup code of the
                // encryption runs and the files stay as they are at this step.
                if (step == crash_step) ::_exit(0);
            });
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << crash_step;
}

// Goes through the normal open, including its removal of a plain file that was set aside. The
// tests use it on plain and on encrypted files alike.
TableCounts counts_after_open(const fs::path& path) {
    Connection connection = open_database(path, worker_cache_kib);
    return table_counts(connection);
}

// Answers the suffixes that exist, in the order of this list, so that a failed comparison names
// the files left behind.
std::vector<std::string> leftovers(const fs::path& path) {
    std::vector<std::string> found;
    for (const char* suffix : {".plain", ".encrypting", ".encrypting-wal", ".encrypting-shm"})
        if (fs::exists(fs::path(path) += suffix)) found.push_back(suffix);
    return found;
}

class PlainDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because tests later ask for the keys of this folder, with `store_keys` and
        // `database_key`.
        open_store(dir.path());
        expected = make_plain_database_with_wal(db_path());
        // These two checks guard the starting point: with an encrypted file or an empty log, the
        // tests below could pass without moving a single row out of the log.
        ASSERT_TRUE(is_plain_sqlite(db_path()));
        ASSERT_GT(fs::file_size(fs::path(db_path()) += "-wal"), 0u);
    }
    fs::path db_path() const { return dir / "tanglewick.db"; }

    test::TempDir dir;
    TableCounts expected{};
};

TEST_F(PlainDatabase, BecomesOneEncryptedDatabaseWithEqualCounts) {
    // The ones are the single account, folder, setting and op, the two 40s are the messages and
    // their index rows, and -1 is the dropped table.
    EXPECT_EQ(expected, (TableCounts{1, 1, 40, 40, 1, 1, -1}));
    encrypt_plain_database(db_path());

    EXPECT_EQ(leftovers(db_path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::path(db_path()) += "-wal"));
    EXPECT_FALSE(is_plain_sqlite(db_path()));
    Connection connection = open_database(db_path(), worker_cache_kib);
    EXPECT_EQ(table_counts(connection), expected);
    // Equal counts alone would not show that the search index still works. Every body holds
    // "quarterly", so the match has to find all 40.
    EXPECT_EQ(query_one(connection, "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'quarterly'", {}, read_integer),
              40);
    EXPECT_EQ(query_one(connection, "PRAGMA journal_mode", {}, read_text, Caching::once), "wal");
    EXPECT_EQ(quick_check(connection), "ok");
}

TEST_F(PlainDatabase, EncryptedDatabaseIsOwnerOnlyWhateverTheUmask) {
    // Under this umask a file created with mode 0666 would end up as 0644, readable by others, so
    // 0600 cannot come from the umask.
    const test::UmaskGuard umask_guard(022);
    encrypt_plain_database(db_path());
    EXPECT_EQ(test::mode_of(db_path()), 0600u);
}

TEST_F(PlainDatabase, LeftoverCopyOfAnEarlierAttemptIsReplaced) {
    // This text is no database, so the attempt can only succeed by discarding it, not by opening
    // or continuing it.
    test::write_text(encrypting_copy_path(db_path()), "half a copy from last time");
    encrypt_plain_database(db_path());
    EXPECT_EQ(leftovers(db_path()), std::vector<std::string>{});
    EXPECT_EQ(counts_after_open(db_path()), expected);
}

TEST_F(PlainDatabase, FailureAtEachStepLeavesThePlainDatabaseUsable) {
    for (std::string_view failing : encryption_steps) {
        // At this step the encrypted database is already in place, so the plain one is not
        // expected back. The next test covers it.
        if (failing == "delete plain") continue;
        // The same database goes through the whole loop, so damage from one failed step would also
        // show in the passes after it. The text must be the injected one, not an error from the
        // cleanup.
        const std::string error = test::error_of([&] {
            encrypt_plain_database(db_path(), [&](std::string_view step) {
                if (step == failing) throw Error("injected");
            });
        });
        EXPECT_EQ(error, "injected") << failing;
        EXPECT_TRUE(is_plain_sqlite(db_path())) << failing;
        EXPECT_EQ(leftovers(db_path()), std::vector<std::string>{}) << failing;
        EXPECT_EQ(counts_after_open(db_path()), expected) << failing;
    }
}

TEST_F(PlainDatabase, PlainFileLeftByAFailedLastStepIsRemovedAtTheNextOpen) {
    // The call is not wrapped in `error_of`: a failure to delete the old file must not reach the
    // caller, since the encryption itself has succeeded.
    encrypt_plain_database(db_path(), [](std::string_view step) {
        if (step == "delete plain") throw Error("injected");
    });
    EXPECT_TRUE(fs::exists(set_aside_plain_path(db_path())));
    EXPECT_EQ(counts_after_open(db_path()), expected);
    EXPECT_FALSE(fs::exists(set_aside_plain_path(db_path())));
    EXPECT_FALSE(is_plain_sqlite(db_path()));
}

TEST_F(PlainDatabase, CrashAtEachStepLeavesADatabaseTheNextStartUses) {
    const auto keys = store_keys(dir.path());
    for (std::string_view step : encryption_steps) {
        const fs::path data = dir / ("crash-" + std::string(step));
        fs::create_directories(data);
        // Each step gets a data folder of its own, with the keys of the first store. They are set
        // before the child is forked, so that parent and child work with the same ones.
        remember_store_keys(data, keys);
        const fs::path path = data / "tanglewick.db";
        ASSERT_EQ(make_plain_database_with_wal(path), expected);

        crash_encryption_at(path, step);
        // Whether this first open finds the plain or the encrypted file depends on the step; the
        // rows must be complete either way.
        EXPECT_EQ(counts_after_open(path), expected) << step;
        EXPECT_FALSE(fs::exists(set_aside_plain_path(path))) << step;
        // The interrupted work is finished or done again at the next start.
        if (is_plain_sqlite(path)) encrypt_plain_database(path);
        EXPECT_FALSE(is_plain_sqlite(path)) << step;
        EXPECT_EQ(counts_after_open(path), expected) << step;
    }
}

TEST_F(PlainDatabase, CopyWithOtherCountsIsRefused) {
    const fs::path copy = encrypting_copy_path(db_path());
    TableCounts wrong = expected;
    // Raises one 40 to 41, so the copy is sound and just the comparison can fail. The message
    // gives the counts passed in first, then those found in the copy.
    wrong[2] += 1;
    const std::string error =
        test::error_of([&] { rekey_copy(db_path(), copy, database_key(dir.path()), wrong); });
    EXPECT_EQ(error, "the encrypted copy does not match the original ([1, 1, 41, 40, 1, 1, -1] rows, "
                     "[1, 1, 40, 40, 1, 1, -1] after)");
}

}  // namespace
}  // namespace tw::store::db
