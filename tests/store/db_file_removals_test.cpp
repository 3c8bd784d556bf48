// Message files follow their rows' transaction: the files of deleted rows
// are queued with the deletion and go after the commit, also when the
// process dies in between; files written for rows that roll back go too.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
#include "store/message_files.h"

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

    std::int64_t account = 0, inbox = 0;
};

// Ends the process as soon as a transaction has committed, before anything
// after the commit runs.
int kill_at_commit(void*, sqlite3*, const char*, int) {
    ::raise(SIGKILL);
    return SQLITE_OK;
}

TEST_F(FileRemovals, AKillBetweenTheCommitAndTheUnlinksLeavesThemQueuedForTheNextStart) {
    const auto ids = store_many(151);
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            Connection own = open_database(db_path(), worker_cache_kib);
            ::sqlite3_wal_hook(own.handle(), kill_at_commit, nullptr);
            Transaction transaction(own);
            delete_messages(own, ids);
            transaction.commit();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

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

TEST_F(FileRemovals, OutsideATransactionTheFilesGoAtOnce) {
    const auto ids = store_many(3);
    delete_messages(db(), ids);
    EXPECT_EQ(files_left(ids), 0u);
    EXPECT_EQ(queued(), 0);
}

}  // namespace
}  // namespace tw::store::db
