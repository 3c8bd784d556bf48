// The log checkpointer of long downloads against real SQLCipher: commits
// made while it runs all reach the file, and the writer checkpoints itself
// again once it ends.
#include <string>

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "store/db/background_checkpoint.h"
#include "store/db/transaction.h"

namespace tw::store::db {
namespace {

using BackgroundCheckpointTest = test::DbTest;

// Enough commits of large rows that the log passes the checkpoint threshold
// several times over.
void write_large_batches(Connection& connection, int batches, int rows_per_batch) {
    const std::string filler(4000, 'x');
    for (int batch = 0; batch < batches; ++batch) {
        Transaction transaction(connection);
        for (int row = 0; row < rows_per_batch; ++row)
            execute(connection, "INSERT INTO filler(body) VALUES(?1)", {filler + std::to_string(batch * 1000 + row)});
        transaction.commit();
    }
}

TEST_F(BackgroundCheckpointTest, CommitsMadeWhileItRunsAllReachTheFileAndTheWriterCheckpointsItselfAfter) {
    execute(db(), "CREATE TABLE filler(body TEXT NOT NULL)", {});
    {
        BackgroundCheckpoint checkpoint(db(), db_path());
        write_large_batches(db(), 40, 100);
    }
    EXPECT_EQ(query_one(db(), "PRAGMA wal_autocheckpoint", {}, read_integer), 1000);

    // Another connection, as the commands' would, sees every row, and
    // the file is whole.
    Connection reader = open_database(db_path(), worker_cache_kib);
    EXPECT_EQ(query_one(reader, "SELECT count(*) FROM filler", {}, read_integer), 4000);
    EXPECT_EQ(query_one(reader, "SELECT count(DISTINCT body) FROM filler", {}, read_integer), 4000);
    EXPECT_EQ(query_one(db(), "PRAGMA integrity_check", {}, read_text), "ok");
}

TEST_F(BackgroundCheckpointTest, EndsAtOnceWhenNoCheckpointWasEverDue) {
    execute(db(), "CREATE TABLE filler(body TEXT NOT NULL)", {});
    { BackgroundCheckpoint checkpoint(db(), db_path()); }
    write_large_batches(db(), 1, 10);
    EXPECT_EQ(query_one(db(), "SELECT count(*) FROM filler", {}, read_integer), 10);
}

}  // namespace
}  // namespace tw::store::db
