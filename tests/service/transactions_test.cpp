// Changes run all or nothing on the commands' shared connection: a failure
// in the middle, or a COMMIT the database refuses, leaves every row as it
// was, no transaction open on the connection, and nothing announced.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "service/folder_operations.h"
#include "service/message_changes.h"
#include "service/message_reading.h"
#include "service/service_fixture.h"
#include "store/db/settings.h"

namespace tw::service {
namespace {

class Transactions : public tw::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        account = add_account("a@example.org");
        inbox = add_folder(account, "INBOX", "inbox");
        message = add_stored(account, inbox, "one");
    }

    bool shared_connection_in_transaction() { return state().db.lock()->in_transaction(); }

    std::int64_t account = 0, inbox = 0, message = 0;
};

TEST_F(Transactions, ARefusedCommitLeavesNothingChangedAndNoTransactionOpen) {
    sqlite3* handle = state().db.lock()->handle();
    sqlite3_commit_hook(handle, [](void*) { return 1; }, nullptr);  // every COMMIT fails
    EXPECT_NE(tw::test::error_of([&] { set_flag(state(), std::nullopt, {message}, "flagged", true); }), "");
    EXPECT_FALSE(shared_connection_in_transaction());
    EXPECT_EQ(count("SELECT flagged FROM messages"), 0);
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(events.empty());

    sqlite3_commit_hook(handle, nullptr, nullptr);
    set_flag(state(), std::nullopt, {message}, "flagged", true);
    EXPECT_EQ(count("SELECT flagged FROM messages"), 1) << "the connection works on";
}

TEST_F(Transactions, AFailureAtTheThirdFolderKeepsAllThree) {
    const auto top = create_folder(state(), std::nullopt, account, "A", std::nullopt, true);
    const auto middle = create_folder(state(), std::nullopt, account, "B", top.id, true);
    create_folder(state(), std::nullopt, account, "C", middle.id, true);
    const auto inside = add_stored(account, middle.id, "inside");
    store::db::execute(db(), "CREATE TRIGGER refuse_c BEFORE DELETE ON folders WHEN old.name = 'A/B/C' "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END", {});
    const auto folders = count("SELECT count(*) FROM folders");
    const auto messages = count("SELECT count(*) FROM messages");
    clear_events();
    EXPECT_NE(tw::test::error_of([&] { delete_folder(state(), std::nullopt, top.id); }), "");
    EXPECT_EQ(count("SELECT count(*) FROM folders"), folders);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), messages);
    EXPECT_FALSE(shared_connection_in_transaction());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(get_message(state(), std::nullopt, inside).subject, "inside") << "its file is still there";
}

}  // namespace
}  // namespace tw::service

namespace tw::service {
namespace {

class ArchivedAccount : public tw::test::ServiceTest {};

TEST_F(ArchivedAccount, ArchivesIntoItsFolderOnThisComputerWithoutAServer) {
    const auto account = add_account("old@example.org");
    const auto kept = add_local_folder(account, "Kept");
    const auto archive = add_local_folder(account, "Archive here");
    const auto message = add_stored(account, kept, "old");
    store::db::execute(db(), "UPDATE accounts SET archive = 1 WHERE id = ?1", {account});
    store::db::upsert_setting(db(), "archive_local_" + std::to_string(account), std::to_string(archive));
    move_to_role(state(), std::nullopt, {message}, "archive");
    EXPECT_EQ(folder_of(message), archive);
    EXPECT_EQ(queued(), 0) << "a folder on this computer queues nothing";
}

}  // namespace
}  // namespace tw::service
