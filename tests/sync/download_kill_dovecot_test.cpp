// A download from the test Dovecot that is killed (SIGKILL) while it stores
// messages leaves, once the program starts again, no message file without
// its row, and every committed row's file still opens; the next pass then
// brings what was lost.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/db/schema.h"
#include "store/message_files_check.h"
#include "support/child_process.h"
#include "sync/sync_fixture.h"

namespace {

using tw::sync::SyncRequest;

constexpr int messages_on_server = 75;  // three batches

class DownloadKill : public tw::test::SyncTest {
protected:
    std::size_t files_of(std::int64_t account) const {
        std::size_t files = 0;
        for (const auto& [account_id, id] : tw::test::message_files_on_disk(data_dir())) files += account_id == account;
        return files;
    }

    std::size_t rows_of(std::int64_t account) {
        return static_cast<std::size_t>(count("SELECT count(*) FROM messages WHERE account_id = " + std::to_string(account)));
    }
};

TEST_F(DownloadKill, AfterTheNextStartNoFileOfAnUncommittedBatchRemains) {
    tw::test::TestMailbox server("dovecot_full");
    for (int n = 1; n <= messages_on_server; ++n)
        server.save("INBOX", tw::test::test_message("<kill-" + std::to_string(n) + "@example.test>",
                                                    "Message " + std::to_string(n), 2000));
    struct Case {
        const char* name;
        const char* point;
        int row;
    };
    const std::vector<Case> cases = {
        {"as the first batch is committed", "commit", 1},
        {"as a later batch is committed", "commit", 50},
        {"while the rows of a later batch go in", "row", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An account of its own for each case, on the same server mailbox.
        const auto account = add_server_account(server);
        const int status = tw::test::run_child({TW_DOWNLOAD_KILL_TOOL, db_path().string(), data_dir().string(),
                                                std::to_string(account), options.extra_ca_file, c.point,
                                                std::to_string(c.row)});
        ASSERT_TRUE(tw::test::killed_by_sigkill(status)) << status;
        if (std::string(c.point) == "commit") {
            EXPECT_GT(files_of(account), rows_of(account));  // the files of the batch that never committed
        }

        {
            tw::store::db::Connection next_start = tw::store::db::open_database(db_path(), tw::store::db::commands_cache_kib);
            tw::store::db::migrate(next_start);
            tw::test::expect_files_match_rows(next_start, data_dir());
        }
        cached = {};
        EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
        EXPECT_EQ(rows_of(account), static_cast<std::size_t>(messages_on_server));
        tw::test::expect_files_match_rows(db(), data_dir());
    }
}

}  // namespace
