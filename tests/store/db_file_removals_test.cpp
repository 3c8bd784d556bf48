// Message files follow their rows' transaction: the files of deleted rows
// are queued with the deletion and go after the commit, also when the
// process dies in between; files written for rows that roll back go too.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/parsed_message.h"
#include "db_test_support.h"
#include "store/db/file_removals.h"
#include "store/db/message_removal.h"
#include "store/db/message_rows.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/db/uncommitted_journal.h"
#include "store/message_files.h"
#include "store/message_files_check.h"

namespace tw::store::db {
namespace {

namespace fs = std::filesystem;

class FileRemovals : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        account = add_account("a@example.test");
        inbox = add_folder(account, "INBOX", "inbox");
    }

    std::int64_t store_in(Connection& on, std::int64_t account_id, std::int64_t folder_id) {
        tw::records::ParsedMessage parsed;
        parsed.subject = "s";
        const NewMessage message{.raw = "raw", .account_id = account_id, .folder_id = folder_id};
        return insert_message(on, data_dir(), message, parsed);
    }

    std::vector<std::int64_t> store_many(int n) {
        std::vector<std::int64_t> ids;
        Transaction transaction(db());
        for (int i = 0; i < n; ++i) ids.push_back(store_in(db(), account, inbox));
        transaction.commit();
        return ids;
    }

    bool has_file(std::int64_t account_id, std::int64_t id) const {
        return fs::exists(message_file_path(data_dir(), account_id, id));
    }

    std::size_t files_left(const std::vector<std::int64_t>& ids) const {
        std::size_t left = 0;
        for (const auto id : ids) left += has_file(account, id) ? 1u : 0u;
        return left;
    }

    std::int64_t queued() { return count("SELECT count(*) FROM file_removals"); }

    // Stores `n` messages as one batch of the download and the import.
    std::vector<std::int64_t> store_batch(Connection& on, int n) {
        std::vector<NewMessage> messages;
        std::vector<tw::records::ParsedMessage> parsed(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            messages.push_back({.raw = "batch message " + std::to_string(i), .account_id = account, .folder_id = inbox});
        return insert_messages(on, data_dir(), messages, parsed);
    }

    // The next start of the program, on a connection of its own.
    Connection next_start() {
        Connection started = open_database(db_path(), commands_cache_kib);
        migrate(started);
        return started;
    }

    bool journals_left() const {
        const fs::path folder = uncommitted_folder(data_dir());
        return fs::exists(folder) && !fs::is_empty(folder);
    }

    std::int64_t account = 0, inbox = 0;
};

// Ends the process as soon as a transaction has committed, before anything
// after the commit runs.
int kill_at_commit(void*, sqlite3*, const char*, int) {
    ::raise(SIGKILL);
    return SQLITE_OK;
}

// Runs `work` in a child process on a connection of its own, with `arm`
// setting up how that connection ends the process (SIGKILL) on the way.
void run_killed(const fs::path& db_path, const std::function<void(Connection&)>& arm,
                const std::function<void(Connection&)>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            Connection own = open_database(db_path, worker_cache_kib);
            arm(own);
            work(own);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(FileRemovals, AKillBetweenTheCommitAndTheUnlinksLeavesThemQueuedForTheNextStart) {
    const auto ids = store_many(151);
    run_killed(
        db_path(), [](Connection& own) { ::sqlite3_wal_hook(own.handle(), kill_at_commit, nullptr); },
        [&](Connection& own) {
            Transaction transaction(own);
            delete_messages(own, ids);
            transaction.commit();
        });

    // The deletion committed, its files are still there, and so is the queue.
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    EXPECT_EQ(files_left(ids), ids.size());
    EXPECT_EQ(queued(), 151);

    // The next start of the program.
    Connection next_start = open_database(db_path(), commands_cache_kib);
    migrate(next_start);
    EXPECT_EQ(files_left(ids), 0u);
    EXPECT_EQ(queued(), 0);
}

// A removal left queued whose ids were taken again before it ran.
TEST_F(FileRemovals, AQueuedRemovalKeepsTheFileOfARowThatReusedItsIds) {
    const auto other = add_account("b@example.test");
    const auto other_inbox = add_folder(other, "INBOX", "inbox");
    const std::int64_t reused = store_in(db(), account, inbox);
    const std::int64_t moved_away = store_in(db(), other, other_inbox);
    const std::int64_t gone = store_in(db(), account, inbox);
    // moved_away's id was taken by a message of the first account, with its
    // own file: the other account's file of that id is stale.
    write_message_file(data_dir(), account, moved_away, "new");
    execute(db(), "UPDATE messages SET account_id = ?1 WHERE id = ?2", {account, moved_away});
    for (const auto& [account_id, id] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {account, reused}, {other, moved_away}, {account, gone}})
        execute(db(), "INSERT INTO file_removals(account_id, message_id) VALUES(?1, ?2)", {account_id, id});
    execute(db(), "DELETE FROM messages WHERE id = ?1", {gone});
    execute(db(), "INSERT INTO file_removals(account_id, message_id) VALUES(?1, NULL)", {account});

    remove_queued_files(db());

    EXPECT_TRUE(has_file(account, reused));
    EXPECT_FALSE(has_file(other, moved_away));
    EXPECT_TRUE(has_file(account, moved_away));
    EXPECT_FALSE(has_file(account, gone));
    // The account still exists: its folder stays.
    EXPECT_TRUE(fs::exists(data_dir() / "mail" / std::to_string(account)));
    EXPECT_EQ(queued(), 0);
}

TEST_F(FileRemovals, FilesWrittenUnderARolledBackTransactionGoWithItsRows) {
    // Stored outside any transaction: committed at once, never taken back.
    const std::int64_t committed = store_in(db(), account, inbox);
    std::int64_t rolled_back = 0;
    {
        Transaction transaction(db());
        rolled_back = store_in(db(), account, inbox);
        EXPECT_TRUE(has_file(account, rolled_back));
    }
    EXPECT_FALSE(has_file(account, rolled_back));
    EXPECT_TRUE(has_file(account, committed));

    Transaction transaction(db());
    const std::int64_t kept = store_in(db(), account, inbox);
    transaction.commit();
    { Transaction unrelated(db()); }
    EXPECT_TRUE(has_file(account, kept));
    EXPECT_TRUE(has_file(account, committed));
}

// Ends the process as a transaction is about to commit: its rows never are.
int kill_before_commit(void*) {
    ::raise(SIGKILL);
    return 0;
}

// Runs `work` in a child process on a connection of its own, killed
// (SIGKILL) as its transaction is about to commit.
void run_killed_before_commit(const fs::path& db_path, const std::function<void(Connection&)>& work) {
    run_killed(db_path, [](Connection& own) { ::sqlite3_commit_hook(own.handle(), kill_before_commit, nullptr); },
               work);
}

TEST_F(FileRemovals, AKillBeforeTheCommitLeavesNoFileOfItsRowsAfterTheNextStart) {
    store_many(5);
    run_killed_before_commit(db_path(), [this](Connection& own) {
        Transaction transaction(own);
        store_in(own, account, inbox);
        store_batch(own, 30);
        store_batch(own, 30);
        transaction.commit();
    });
    // The files of the 61 rows that never committed are there until then.
    EXPECT_EQ(test::message_files_on_disk(data_dir()).size(), 66u);
    EXPECT_TRUE(journals_left());

    Connection after = next_start();
    test::expect_files_match_rows(after, data_dir());
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 5);
    EXPECT_FALSE(journals_left());
}

// Ids that the killed transaction took are free again: a row that takes
// one before the next start owns the file of that name.
TEST_F(FileRemovals, AFileWhoseIdsARowTookAgainBeforeTheNextStartStays) {
    store_many(2);
    run_killed_before_commit(db_path(), [this](Connection& own) {
        Transaction transaction(own);
        store_batch(own, 3);
        transaction.commit();
    });
    const std::int64_t reused = store_in(db(), account, inbox);

    Connection after = next_start();
    test::expect_files_match_rows(after, data_dir());
    EXPECT_EQ(read_message_file(data_dir(), account, reused), "raw");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 3);
}

// The files of a transaction still open are never taken for those of an
// ended one, even when the open one reuses the ids the ended one named.
TEST_F(FileRemovals, TheFilesOfAnOpenTransactionStayWhileOthersAreSwept) {
    std::int64_t named = 0;
    {
        // A connection dropped with its transaction open: rolled back by the
        // library, its file and its journal left behind.
        Connection dropped = open_database(db_path(), worker_cache_kib);
        dropped.execute_batch("BEGIN IMMEDIATE");
        named = store_in(dropped, account, inbox);
    }
    Transaction open(db());
    const std::int64_t taken_again = store_in(db(), account, inbox);
    ASSERT_EQ(taken_again, named);

    Connection sweeper = open_database(db_path(), worker_cache_kib);
    ASSERT_EQ(::sqlite3_busy_timeout(sweeper.handle(), 0), SQLITE_OK);
    remove_uncommitted_files(sweeper);  // cannot have the write lock: leaves everything
    EXPECT_TRUE(has_file(account, taken_again));
    EXPECT_TRUE(journals_left());

    open.commit();
    remove_uncommitted_files(sweeper);
    EXPECT_TRUE(has_file(account, taken_again));
    EXPECT_EQ(read_message_file(data_dir(), account, taken_again), "raw");
    EXPECT_FALSE(journals_left());
}

TEST_F(FileRemovals, OutsideATransactionTheFilesGoAtOnce) {
    const auto ids = store_many(3);
    delete_messages(db(), ids);
    EXPECT_EQ(files_left(ids), 0u);
    EXPECT_EQ(queued(), 0);
}

}  // namespace
}  // namespace tw::store::db
