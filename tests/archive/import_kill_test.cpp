// An mbox import that is killed (SIGKILL) while it stores a batch leaves,
// once the program starts again, no message file without its row, and the
// batches committed before keep every file; importing the file again brings
// the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/jobs/import_job.h"
#include "archive/jobs_fixture.h"
#include "store/message_files_check.h"
#include "store/store_test_support.h"
#include "support/child_process.h"

namespace {

using namespace tw::archive::jobs;
using namespace tw::archive::test;
namespace fs = std::filesystem;

// The batches hold 200, 200 and 50 messages, so the last one is not full.
constexpr int messages_in_file = 450;  // three batches

// Each case imports in a child process that kills itself, opens the database as the next start
// would, and then imports the same file again in this process.
TEST(ImportKill, AfterTheNextStartNoFileOfAnUncommittedBatchRemains) {
    struct Case {
        const char* name;
        const char* point;
        int row;
        std::int64_t kept;  // the messages of the batches committed before
    };
    // The row number picks the batch: row 350 lies in the second one (201 to 400), so a kill at
    // its commit keeps only the first 200. Row 420 is the twentieth of the third batch, so 400 are
    // kept.
    const std::vector<Case> cases = {
        {"as the first batch is committed", "commit", 1, 0},
        {"as the second batch is committed", "commit", 350, 200},
        {"while the rows of the third batch go in", "row", 420, 400},
    };
    // Every case needs a new store, because the row numbers above count from the first message
    // stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store;
        const auto account = store.add_account("a@example.test");
        const auto folder = store.add_local_folder(account, "Imported");
        const tw::test::TempDir files;
        std::string box;
        for (int n = 1; n <= messages_in_file; ++n)
            box += "From a@x Mon Jan  1 00:00:00 2026\n" + numbered_message(n, true, std::string(500, 'x')) + "\n";
        tw::test::write_text(files / "box.mbox", box);

        const int status = tw::test::run_child({TW_IMPORT_KILL_TOOL, store.database().string(),
                                                store.data_dir().string(), std::to_string(folder), c.point,
                                                std::to_string(c.row), (files / "box.mbox").string()});
        // The tool ends with 0 if the import never reached the point, and the checks below would
        // then say nothing about a kill.
        ASSERT_TRUE(tw::test::killed_by_sigkill(status)) << status;

        {
            // Files are compared with rows only after the migration, as the kill may have left
            // files whose rows were not committed. The block closes this connection before the
            // second import.
            tw::store::db::Connection next_start = db::open_database(store.database(), db::commands_cache_kib);
            db::migrate(next_start);
            tw::test::expect_files_match_rows(next_start, store.data_dir());
        }
        EXPECT_EQ(store.count("SELECT count(*) FROM messages"), c.kept);

        JobRunner runner;
        const ImportArgs again{store.database(), store.data_dir(), folder, {files / "box.mbox"}};
        const JobProgress done = runner.run("import", [again](JobContext& context) { return run_import(again, context); });
        ASSERT_FALSE(done.error) << *done.error;
        // The total is 450 whatever was kept, so the second import must not store a message again:
        // after 200 kept it adds 250, and duplicates would make 650.
        EXPECT_EQ(store.count("SELECT count(*) FROM messages"), messages_in_file);
        tw::test::expect_files_match_rows(store.db(), store.data_dir());
    }
}

}  // namespace
