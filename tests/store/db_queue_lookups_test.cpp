// The queue of changes for the servers and the single-row lookups, in a
// real encrypted database.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "db_test_support.h"
#include "records/op.h"
#include "store/db/lookups.h"
#include "store/db/ops_queue.h"
#include "store/db/transaction.h"

namespace tw::store::db {
namespace {

using records::Op;
using records::Target;

// Ordering by the row id gives the order of queueing. The payload is turned back into an Op, so
// tests compare whole changes instead of stored text.
std::vector<Op> queued_ops(Connection& connection, std::int64_t account_id) {
    return query_list(connection, "SELECT payload FROM ops WHERE account_id = ?1 ORDER BY id", {account_id},
                      [](const Row& row) { return records::deserialize_op(row.text(0)); });
}

using Queue = test::DbTest;

TEST_F(Queue, ChangesComeBackInTheOrderQueuedPerAccount) {
    // One target has a uid and a message id, the other a message id without a uid, so both forms
    // go through storing and reading back.
    const Op first{Op::Flags{.folder = "INBOX",
                             .targets = {Target{.uid = 7, .message_id = "<a@x>"}},
                             .flag = "\\Seen",
                             .add = true}};
    const Op second{Op::Move{.folder = "INBOX", .targets = {Target{.uid = std::nullopt, .message_id = "<b@x>"}},
                             .dest = "Archive"}};
    const Op elsewhere{Op::Delete{.folder = "INBOX", .targets = {}}};
    queue_op(db(), 1, first);
    // Queued between the two changes of account 1, so reading that account's queue must skip it
    // without disturbing the order.
    queue_op(db(), 2, elsewhere);
    queue_op(db(), 1, second);

    EXPECT_EQ(queued_ops(db(), 1), (std::vector<Op>{first, second}));
    // The highest count being 0 means that no queued change starts with a try already counted.
    EXPECT_EQ(count("SELECT max(tries) FROM ops"), 0);
    // Compares the stored text itself with serialize_op, while queued_ops above goes through
    // deserialize_op, so both directions are covered.
    EXPECT_EQ(query_one(db(), "SELECT payload FROM ops WHERE account_id = 2", {}, read_text),
              records::serialize_op(elsewhere));
    EXPECT_TRUE(query_account_has_ops(db(), 1));
    EXPECT_FALSE(query_account_has_ops(db(), 3));
}

TEST_F(Queue, ARenamedMailboxCarriesOnlyItsOwnAndInnerPaths) {
    const auto flags = [](const std::string& folder) { return Op{Op::Flags{.folder = folder, .targets = {}, .flag = "\\Seen"}}; };
    queue_op(db(), 1, flags("Projects"));
    queue_op(db(), 1, flags("Projects/2024"));
    queue_op(db(), 1, flags("Projects2"));       // only shares the first letters
    queue_op(db(), 1, flags("Projects/"));       // the delimiter alone names no inner folder
    // Here the mailbox is the destination of a move out of another folder; the rename has to reach
    // that field too.
    queue_op(db(), 1, Op{Op::Move{.folder = "INBOX", .targets = {}, .dest = "Projects/2024"}});
    queue_op(db(), 2, flags("Projects"));        // another account's mailbox of that name
    // A path changes when it equals the old name, or starts with the old name and the delimiter
    // and has something after it. So "Projects/2024" becomes "Plans/2024", while "Projects2" and
    // "Projects/" stay as they are.
    rename_queued_folder_paths(db(), 1, "Projects", "Plans", "/");

    EXPECT_EQ(queued_ops(db(), 1), (std::vector<Op>{flags("Plans"), flags("Plans/2024"), flags("Projects2"),
                                                    flags("Projects/"),
                                                    Op{Op::Move{.folder = "INBOX", .targets = {}, .dest = "Plans/2024"}}}));
    EXPECT_EQ(queued_ops(db(), 2), (std::vector<Op>{flags("Projects")}));
    // Without a delimiter a mailbox has no inner ones.
    rename_queued_folder_paths(db(), 1, "Plans", "Work", "");
    // Index 1 is the change for "Plans/2024" left by the first rename. With an empty delimiter it
    // must not be taken for a mailbox inside "Plans".
    EXPECT_EQ(queued_ops(db(), 1)[1], flags("Plans/2024"));
}

TEST_F(Queue, ChangeQueuedInARolledBackTransactionIsGone) {
    {
        // The change is queued inside the caller's transaction, so it disappears with the rollback
        // at the end of the block.
        Transaction tx(db());
        queue_op(db(), 1, Op{Op::Append{.folder = "Sent", .msg_id = 4, .flags = {"\\Seen"}, .drop_after = false}});
    }
    EXPECT_FALSE(query_account_has_ops(db(), 1));
}

using Lookups = test::DbTest;

TEST_F(Lookups, SingleRowLookupsTellMissingRowsFromEmptyValues) {
    const auto a = add_account("a@example.test");
    const auto folder = add_folder(a, "INBOX", "inbox");
    const auto local = add_folder(a, "\x01local-ish", "", true);
    // Only the local folder gets a value; the inbox keeps none, which the lookups below have to
    // tell apart from a folder that does not exist.
    execute(db(), "UPDATE folders SET uidvalidity = 99 WHERE id = ?1", {local});
    const auto message = add_message({.account_id = a, .folder_id = folder, .date = 1700000000});
    add_message({.account_id = a, .folder_id = local});
    execute(db(), "UPDATE messages SET flagged = 1, answered = 1, uid = 5 WHERE id = ?1", {message});

    // The result is an optional inside an optional: the outer one says whether the folder exists,
    // the inner one whether it has a value. The inbox gives an outer value with nothing inside,
    // the local folder gives 99, and the unknown id 999 gives no outer value.
    EXPECT_EQ(query_folder_uidvalidity(db(), folder), std::make_optional(std::optional<std::int64_t>()));
    EXPECT_EQ(query_folder_uidvalidity(db(), local), std::make_optional(std::optional<std::int64_t>(99)));
    EXPECT_EQ(query_folder_uidvalidity(db(), 999), std::nullopt);
    const auto flagged_date = query_flagged_date(db(), message);
    // Stops the test here if there is no result, since the next lines read through the optional.
    ASSERT_TRUE(flagged_date);
    EXPECT_TRUE(flagged_date->flagged);
    EXPECT_EQ(flagged_date->date, 1700000000);
    EXPECT_EQ(query_flagged_date(db(), 999).has_value(), false);
    EXPECT_EQ(query_message_date(db(), message), 1700000000);
    EXPECT_EQ(query_message_answered(db(), message), true);
    EXPECT_EQ(query_folder_account(db(), folder), a);
    EXPECT_EQ(query_folder_account(db(), 999), std::nullopt);
    EXPECT_EQ(query_local_message_count(db()), 1);
    EXPECT_EQ(query_folder_message_count(db(), folder), 1);
    // Lists messages that have a uid. The inbox message was given uid 5 above; the one in the
    // local folder has none, so that folder's list is empty although it holds a message.
    EXPECT_EQ(query_folder_uid_message_ids(db(), folder), std::vector<std::int64_t>{message});
    EXPECT_TRUE(query_folder_uid_message_ids(db(), local).empty());
}

TEST_F(Lookups, MessagesOutsideScopeAreFoundAcrossChunksOfIds) {
    const auto a = add_account("a@example.test");
    const auto b = add_account("b@example.test");
    const auto fa = add_folder(a, "INBOX");
    const auto fb = add_folder(b, "INBOX");
    std::vector<std::int64_t> mine;
    // 450 ids are more than one chunk of 400, so the query has to run at least twice to see them
    // all.
    for (int i = 0; i < 450; ++i) mine.push_back(add_message({.account_id = a, .folder_id = fa}));
    const auto theirs = add_message({.account_id = b, .folder_id = fb});

    struct Case {
        std::string name;
        std::vector<std::int64_t> ids;
        // No value means every account, while an empty list means no account at all, so the two
        // give opposite answers for a stored message.
        AccountScope scope;
        bool outside;
    };
    auto with_theirs = mine;
    with_theirs.push_back(theirs);  // in the second chunk of 400
    // Ids without a message do not count as outside, and neither does an empty list of ids, even
    // when the scope is empty.
    const std::vector<Case> cases = {
        {"own messages", mine, std::vector<std::int64_t>{a}, false},
        {"one foreign in the second chunk", with_theirs, std::vector<std::int64_t>{a}, true},
        {"every account", with_theirs, std::nullopt, false},
        {"empty scope", {mine.front()}, std::vector<std::int64_t>{}, true},
        {"unknown ids", {999999}, std::vector<std::int64_t>{a}, false},
        {"no ids", {}, std::vector<std::int64_t>{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(query_messages_outside_scope(db(), c.ids, c.scope), c.outside) << c.name;
}

TEST_F(Lookups, RememberedDeviceCountsOnlyWhileItsAccountExists) {
    const auto a = add_account("a@example.test");
    // Account 77 has no row in accounts, so the second device is one whose account is missing.
    execute(db(),
            "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, last_seen) "
            "VALUES(?1, 'dev-1', 'hash-1', 'laptop', 1, 1), (77, 'dev-2', 'hash-2', 'old', 1, 1)",
            {a});
    EXPECT_EQ(query_device_account(db(), "hash-1", "dev-1"), a);
    // Token hash and device id have to belong to the same row; the hash of one device with the id
    // of the other finds nothing.
    EXPECT_EQ(query_device_account(db(), "hash-1", "dev-2"), std::nullopt);
    // Here both parts match one row, and the lookup is still empty because account 77 does not
    // exist.
    EXPECT_EQ(query_device_account(db(), "hash-2", "dev-2"), std::nullopt);
}

}  // namespace
}  // namespace tw::store::db
