// Folder discovery and folder synchronisation against the test Dovecot,
// with the server's side set up and checked through doveadm.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_time.h"
#include "store/db/folders.h"
#include "store/message_files.h"
#include "sync/folder_sync.h"
#include "sync/sync_fixture.h"

namespace {

using tw::unix_now;
using tw::records::Op;
using tw::records::Target;
using tw::sync::SyncRequest;

// Tests that loop over these build a new TestMailbox and a new account for each round and assign
// `cached = {}` before the first pass, so that the pass does not go on with the session opened for
// the round before.
const std::vector<std::string> profiles = {"dovecot_full", "dovecot_trimmed"};

class FolderSync : public tw::test::SyncTest {
protected:
    // Sorted by path, so a result can be compared with a literal list. A folder without a special
    // use shows an empty role.
    std::vector<std::pair<std::string, std::string>> folder_roles(std::int64_t account) {
        return tw::store::db::query_list(
            db(), "SELECT path, role FROM folders WHERE account_id = ?1 ORDER BY path", {account},
            [](const tw::store::db::Row& row) { return std::pair{row.text(0), row.text(1)}; },
            tw::store::db::Caching::once);
    }

    // Keeps the order in which the events were recorded, which lets a test compare the whole
    // sequence of a pass. Whatever is in `events` counts, so a test interested in one pass alone
    // calls clear_events() before it.
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const auto& event : events) names.push_back(event.name);
        return names;
    }
};

TEST_F(FolderSync, FullPassGivesSpecialUseRolesOnBothProfiles) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        tw::test::TestMailbox server(profile);
        // Only the child is created here, yet the expected list holds its parent "Projects" too,
        // likewise with an empty role.
        server.create("Projects/2026");
        const auto account = add_server_account(server);
        cached = {};
        EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Archive", "archive"}, {"Drafts", "drafts"}, {"INBOX", "inbox"}, {"Junk", "junk"},
            {"Projects", ""},       {"Projects/2026", ""}, {"Sent", "sent"},  {"Trash", "trash"}};
        EXPECT_EQ(folder_roles(account), expected);
        // The payload must equal this object exactly: the event names the account and carries no
        // folder data.
        EXPECT_EQ(payloads("folders-changed").back(), (nlohmann::ordered_json{{"account_id", account}}));
    }
}

// The batches are 30 and 15 messages. A download status is sent before each batch with the number
// already stored, giving 0/45 and 30/45. There is no 45/45 at the end, so a change of the batch
// size changes both expected lists.
TEST_F(FolderSync, FortyFiveNewMessagesArriveInTwoBatchesWithTheirEvents) {
    tw::test::TestMailbox server("dovecot_full");
    // Taken around the saves: the time of the newest message reported with each new-mail event
    // must lie between the two, whichever batch it belongs to.
    const std::int64_t before = unix_now();
    for (int n = 1; n <= 45; ++n)
        server.save("INBOX", tw::test::test_message("<batch-" + std::to_string(n) + "@example.test>",
                                                    "Message " + std::to_string(n), 100'000));
    const std::int64_t after = unix_now();
    const auto account = add_server_account(server);
    EXPECT_TRUE(pass(account, SyncRequest::Full).empty());

    const std::vector<std::string> texts = {"Connecting", "Checking folders", "INBOX 0/45", "INBOX 30/45"};
    EXPECT_EQ(status_texts(), texts);
    // Connecting and Checking folders come first, then the folder list is announced, and each of
    // the two batches adds the same three events: its status, mail-changed, new-mail. That makes 3
    // + 2 × 3 = 9 entries.
    const std::vector<std::string> order = {"sync-status", "sync-status", "folders-changed", "sync-status",
                                            "mail-changed", "new-mail", "sync-status", "mail-changed", "new-mail"};
    EXPECT_EQ(event_names(), order);
    for (const auto& event : payloads("new-mail")) {
        EXPECT_EQ(event["account_id"], account);
        // Two seconds of slack on either side allow for rounding and for small differences between
        // the clocks that are compared.
        EXPECT_GE(event["newest"].get<std::int64_t>(), before - 2);
        EXPECT_LE(event["newest"].get<std::int64_t>(), after + 2);
    }
    const auto uids = stored_uids(account, "INBOX");
    ASSERT_EQ(uids.size(), 45U);
    EXPECT_EQ(uids.front(), 1);
    EXPECT_EQ(uids.back(), 45);
    // The UIDs alone would not show a message stored under the wrong one. 45 different Message-IDs
    // among 45 rows show that each message arrived exactly once.
    EXPECT_EQ(count("SELECT count(DISTINCT message_id) FROM messages"), 45);
    // What a later deletion frees is cleared again, as before the download.
    EXPECT_EQ(count("PRAGMA secure_delete"), 1);

    // Nothing new: no download status, but the folders are announced again.
    clear_events();
    // `cached` is left as the first pass filled it, which is why the expected texts start at
    // "Checking folders" and have no "Connecting".
    EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
    const std::vector<std::string> again = {"Checking folders"};
    EXPECT_EQ(status_texts(), again);
    EXPECT_EQ(payloads("folders-changed").size(), 1U);
    EXPECT_TRUE(payloads("new-mail").empty());
}

// Each message misses one of the two conditions: the first is in INBOX but already seen, the
// second is unseen but in Archive. The final count of 2 shows that both were downloaded, so the
// absence of new-mail is not due to an empty pass.
TEST_F(FolderSync, NewMailOnlyForUnseenInboxMessages) {
    tw::test::TestMailbox server("dovecot_full");
    server.save("INBOX", tw::test::test_message("<seen@example.test>", "seen"));
    server.add_flag("INBOX", 1, "\\Seen");
    server.save("Archive", tw::test::test_message("<archived@example.test>", "archived"));
    const auto account = add_server_account(server);
    pass(account, SyncRequest::Full);
    EXPECT_TRUE(payloads("new-mail").empty());
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 2);
}

TEST_F(FolderSync, FlagChangesAndExpungesElsewhereAreMirrored) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        tw::test::TestMailbox server(profile);
        for (int n = 1; n <= 3; ++n)
            server.save("INBOX", tw::test::test_message("<m" + std::to_string(n) + "@example.test>", "m"));
        const auto account = add_server_account(server);
        cached = {};
        pass(account, SyncRequest::Full);
        server.add_flag("INBOX", 1, "\\Flagged");
        server.add_flag("INBOX", 2, "\\Seen");
        server.add_flag("INBOX", 2, "\\Answered");
        server.expunge("INBOX", 3);
        // Drops the events of the first download; the counts below then cover the Inbox pass
        // alone.
        clear_events();
        // An Inbox pass visits just that folder, hence the single status text "INBOX" expected
        // below, without the folder check of a Full pass.
        pass(account, SyncRequest::Inbox);

        const auto flags = tw::store::db::query_list(
            db(), "SELECT uid, seen, flagged, answered, draft FROM messages WHERE folder_id = ?1 ORDER BY uid",
            {folder_id(account, "INBOX")},
            [](const tw::store::db::Row& row) {
                return std::vector<std::int64_t>{row.integer(0), row.integer(1), row.integer(2), row.integer(3),
                                                 row.integer(4)};
            },
            tw::store::db::Caching::once);
        // Columns are uid, seen, flagged, answered, draft. UID 1 got \Flagged, giving {1, 0, 1, 0,
        // 0}; UID 2 got \Seen and \Answered, giving {2, 1, 0, 1, 0}; UID 3 was expunged and has no
        // row.
        const std::vector<std::vector<std::int64_t>> expected = {{1, 0, 1, 0, 0}, {2, 1, 0, 1, 0}};
        EXPECT_EQ(flags, expected);
        // Three flag changes and one expunge in the same folder are announced together by a single
        // event.
        EXPECT_EQ(payloads("mail-changed").size(), 1U);
        const std::vector<std::string> texts = {"INBOX"};
        EXPECT_EQ(status_texts(), texts);
    }
}

TEST_F(FolderSync, QueuedChangesKeepTheirMessagesAsTheyAreHere) {
    tw::test::TestMailbox server("dovecot_full");
    for (int n = 1; n <= 3; ++n)
        server.save("INBOX", tw::test::test_message("<q" + std::to_string(n) + "@example.test>", "q"));
    const auto account = add_server_account(server);
    pass(account, SyncRequest::Full);
    // Here: 1 is marked read and 2 deleted, both still queued; elsewhere 1
    // and 3 are flagged.
    queue(account, Op{Op::Flags{"INBOX", {Target{1, "q1@example.test"}}, "\\Seen", true}});
    queue(account, Op{Op::Delete{"INBOX", {Target{2, "q2@example.test"}}}});
    // The rows are edited by hand as well, so the database shows the state a user would see while
    // both operations still wait in the queue.
    tw::store::db::execute(db(), "UPDATE messages SET seen = 1 WHERE id = ?1", {message_id_of(account, "INBOX", 1)});
    tw::store::db::execute(db(), "DELETE FROM messages WHERE id = ?1", {message_id_of(account, "INBOX", 2)});
    server.add_flag("INBOX", 1, "\\Flagged");
    server.add_flag("INBOX", 3, "\\Flagged");
    // Called directly on the session the pass left in `cached`. A whole pass would replay the
    // queue first, and the operations would no longer be pending when the folder is compared.
    tw::sync::sync_folder(context, db(), *cached.session, cached.caps, account, folder_id(account, "INBOX"));
    EXPECT_EQ(stored_uids(account, "INBOX"), (std::vector<std::int64_t>{1, 3})) << "2 is not downloaded again";
    const auto flags = tw::store::db::query_list(
        db(), "SELECT seen * 10 + flagged FROM messages WHERE folder_id = ?1 ORDER BY uid",
        {folder_id(account, "INBOX")}, tw::store::db::read_integer, tw::store::db::Caching::once);
    // Seen counts ten and flagged one. UID 1 gives 1 * 10 + 0 = 10: its own \Seen stays and the
    // server's \Flagged is not taken while a change is queued. UID 3 has nothing queued and takes
    // the server's flag, 0 * 10 + 1 = 1.
    EXPECT_EQ(flags, (std::vector<std::int64_t>{10, 1}));
}

// UIDs have meaning only together with their UIDVALIDITY. After the reset the old rows must go, a
// message without a UID must stay, and a queued change must find its message by Message-ID.
TEST_F(FolderSync, DeleteAndCreateOnTheServerResetsTheFolder) {
    tw::test::TestMailbox server("dovecot_full");
    server.create("Reset");
    server.save("Reset", tw::test::test_message("<a@example.test>", "A"));
    server.save("Reset", tw::test::test_message("<b@example.test>", "B"));
    const auto account = add_server_account(server);
    pass(account, SyncRequest::Full);
    const auto reset = folder_id(account, "Reset");
    // Row ids are read before the reset, since afterwards UID 1 leads to another message.
    const auto old_a = message_id_of(account, "Reset", 1);
    const auto kept = store_local(account, reset, tw::test::test_message("<local@example.test>", "only here"));

    // Same name, new UIDVALIDITY: uid 1 is now B and uid 2 is A.
    server.remove("Reset");
    server.create("Reset");
    server.save("Reset", tw::test::test_message("<b@example.test>", "B"));
    server.save("Reset", tw::test::test_message("<a@example.test>", "A"));
    // Queued before the reset, for A by its old UID.
    queue(account, Op{Op::Flags{"Reset", {Target{1, "a@example.test"}}, "\\Flagged", true}});
    pass(account, SyncRequest::Full);

    EXPECT_EQ(server.flags("Reset", 1), std::vector<std::string>{}) << "B must not get A's change";
    EXPECT_EQ(server.flags("Reset", 2), std::vector<std::string>{"\\Flagged"});
    // 0 stands for the local message, which has no UID; 1 and 2 are the new B and A.
    EXPECT_EQ(stored_uids(account, "Reset"), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE id = " + std::to_string(old_a)), 0);
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), account, old_a)));
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE id = " + std::to_string(kept)), 1);
}

// Here the reset is noticed with a change already in the queue. The old UID must be taken out of
// the stored operation before a later replay could apply it to whichever message has that UID now.
TEST_F(FolderSync, QueuedUidsOfAResetFolderAreForgotten) {
    tw::test::TestMailbox server("dovecot_full");
    server.create("Reset");
    server.save("Reset", tw::test::test_message("<a@example.test>", "A"));
    const auto account = add_server_account(server);
    pass(account, SyncRequest::Full);
    server.remove("Reset");
    server.create("Reset");
    // Queued after the replay of the next pass would have run: only the
    // folder's own synchronisation sees the reset before the change goes out.
    queue(account, Op{Op::Delete{"Reset", {Target{1, "a@example.test"}}}});
    const auto folder = folder_id(account, "Reset");
    tw::sync::sync_folder(context, db(), *cached.session, cached.caps, account, folder);
    const auto payload = tw::store::db::query_one(db(), "SELECT payload FROM ops", {}, tw::store::db::read_text,
                                                  tw::store::db::Caching::once);
    // The UID became null while the Message-ID stayed, so the target can still be looked up, but
    // not by a number from the old folder.
    EXPECT_EQ(payload, R"({"kind":"Delete","folder":"Reset","targets":[{"uid":null,"message_id":"a@example.test"}]})");
    server.save("Reset", tw::test::test_message("<b@example.test>", "B"));  // the new uid 1
    pass(account, SyncRequest::Changes);
    EXPECT_EQ(server.uids("Reset"), std::vector<std::uint32_t>{1}) << "B is not deleted";
}

TEST_F(FolderSync, SentCopyWithoutUidIsMatchedNotDownloadedAgain) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        tw::test::TestMailbox server(profile);
        const auto account = add_server_account(server);
        cached = {};
        // Run on the still empty mailbox so that Sent has a folder row, which store_local needs
        // below.
        pass(account, SyncRequest::Full);
        const std::string raw = tw::test::test_message("<sent-copy@example.test>", "sent");
        const auto local = store_local(account, folder_id(account, "Sent"), raw);
        // Starts as unseen, so a seen value of 1 after the pass can come only from the server's
        // copy.
        tw::store::db::execute(db(), "UPDATE messages SET seen = 0 WHERE id = ?1", {local});
        // Saved first to take UID 1; the copy gets UID 2. Matching must therefore go by the
        // message itself and not by its position.
        server.save("Sent", tw::test::test_message("<other@example.test>", "other"));
        server.save("Sent", raw);
        server.add_flag("Sent", 2, "\\Seen");
        server.add_flag("Sent", 2, "\\Flagged");
        clear_events();
        pass(account, SyncRequest::Full);
        EXPECT_EQ(stored_uids(account, "Sent"), (std::vector<std::int64_t>{1, 2}));
        // The same row id proves that the local row was given UID 2, rather than replaced by a
        // fresh download.
        EXPECT_EQ(message_id_of(account, "Sent", 2), local);
        // 1 * 10 + 1 = 11: the matched row takes both \Seen and \Flagged from the server.
        EXPECT_EQ(count("SELECT seen * 10 + flagged FROM messages WHERE id = " + std::to_string(local)), 11);
        EXPECT_FALSE(payloads("mail-changed").empty());
    }
}

// Two folders vanish: "Old" also holds a message without a UID, "Empty" holds only a server copy.
// The first must survive as a local folder, the second must disappear.
TEST_F(FolderSync, FolderGoneFromTheServerKeepsMessagesThatExistOnlyHere) {
    tw::test::TestMailbox server("dovecot_full");
    server.create("Old");
    server.create("Empty");
    server.save("Old", tw::test::test_message("<on-server@example.test>", "server"));
    server.save("Empty", tw::test::test_message("<gone@example.test>", "gone"));
    const auto account = add_server_account(server);
    pass(account, SyncRequest::Full);
    const auto old = folder_id(account, "Old");
    // The ids are looked up while the folders still exist, because message_id_of finds a message
    // by folder path and UID.
    const auto server_copy = message_id_of(account, "Old", 1);
    const auto draft = store_local(account, old, tw::test::test_message("<draft@example.test>", "only here"));
    const auto gone = message_id_of(account, "Empty", 1);

    server.remove("Old");
    server.remove("Empty");
    pass(account, SyncRequest::Full);

    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE path IN ('Old', 'Empty')"), 0);
    // Looked up by its old id: the folder row is converted in place, so the draft's folder_id
    // remains valid. Only the path gets the local prefix; the displayed name stays "Old".
    const auto kept_in = tw::store::db::get_folder(db(), old);
    ASSERT_TRUE(kept_in);
    EXPECT_TRUE(kept_in->local);
    EXPECT_EQ(kept_in->path, tw::store::db::local_folder_prefix + "Old");
    EXPECT_EQ(kept_in->name, "Old");
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder_id = " + std::to_string(old)), 1);
    EXPECT_EQ(tw::store::read_message_file(data_dir(), account, draft),
              tw::test::test_message("<draft@example.test>", "only here"));
    // The server copies lose row and file alike, including the one from the folder that was kept.
    for (const auto id : {server_copy, gone}) {
        EXPECT_EQ(count("SELECT count(*) FROM messages WHERE id = " + std::to_string(id)), 0);
        EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), account, id)));
    }
}

}  // namespace
