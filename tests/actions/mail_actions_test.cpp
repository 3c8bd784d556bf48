// The mail actions on a real store: each case runs on the same small world
// of two accounts inside a transaction that is rolled back afterwards, and
// states the accounts reported, the records queued and where each message
// ends up.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actions/mail_actions.h"
#include "content/message_fields.h"
#include "records/op.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/settings.h"
#include "store/db/transaction.h"
#include "store/db_test_support.h"
#include "store/message_files.h"
#include "store/queued_ops.h"

namespace {

namespace db = tw::store::db;
using tw::records::Op;
using tw::records::Target;
using tw::actions::AffectedAccounts;
using tw::actions::MailChange;
using tw::test::QueuedOp;

// Builds a small message with CRLF line ends. The fixed date lets a case check the stored time of
// a copy as a plain number.
std::string raw_message(const std::string& subject, const std::string& message_id) {
    std::string raw = "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: " + subject +
                      "\r\nDate: Tue, 01 Sep 2026 10:00:00 +0000\r\n";
    // An empty id leaves the header out altogether, which is how m3 comes to have none.
    if (!message_id.empty()) raw += "Message-ID: " + message_id + "\r\n";
    return raw + "\r\nBody of " + subject + "\r\n";
}

// Where a message should be after the action: its folder, or gone.
struct Where {
    std::int64_t message;
    // No value means that the row must be gone, not that its folder is unchecked.
    std::optional<std::int64_t> folder;
};

// One row of the table that check() runs. The queued records are compared in full and in order,
// while places names just the messages worth looking at.
struct ActionCase {
    std::string name;
    std::function<AffectedAccounts(MailChange&)> action;
    std::string error;  // expected error text; empty for success
    // Stays empty in a case that expects an error, even if some accounts were changed before the
    // throw.
    AffectedAccounts affected;
    // Append records of new copies name msg_id -k for the k-th new message (1-based).
    std::vector<QueuedOp> ops;
    std::vector<Where> places;
    // Written inside the case's transaction before the action runs, so a setting does not reach
    // the next case.
    std::map<std::string, std::string> settings{};
    // Further checks, run last and still inside the transaction, where the action's changes can be
    // seen.
    std::function<void()> also{};
};

// Sets up the world the cases share: account a with server folders for each role and two local
// folders, account b with an inbox and one local folder. Account b has no trash, archive or junk
// folder, which the cases on missing roles depend on.
class MailActionsTest : public tw::test::QueuedOpsTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        a = add_account("a@example.test");
        b = add_account("b@example.test");
        a_inbox = add_folder(a, "INBOX", "inbox");
        a_archive = add_folder(a, "Archive", "archive");
        a_trash = add_folder(a, "Trash", "trash");
        a_junk = add_folder(a, "Junk", "junk");
        // A local folder carries the prefix, an empty role and a final true; its messages m5 and
        // m6 are stored without a uid.
        a_keep = add_folder(a, db::local_folder_prefix + "Keep", "", true);
        a_old = add_folder(a, db::local_folder_prefix + "Old", "", true);
        b_inbox = add_folder(b, "INBOX", "inbox");
        b_local = add_folder(b, db::local_folder_prefix + "Kept", "", true);
        // The last three arguments are uid, seen and flagged. The messages differ in them so that
        // a case can tell which flags were carried over: m1 is seen, m2 flagged, m5 both and m6
        // neither.
        m1 = store(a, a_inbox, "one", "<m1@example.test>", 11, true, false);
        m2 = store(a, a_inbox, "two", "<m2@example.test>", 12, false, true);
        m3 = store(a, a_inbox, "three", "", 13, true, false);
        m4 = store(a, a_trash, "four", "<m4@example.test>", 21, false, false);
        m5 = store(a, a_keep, "five", "<m5@example.test>", std::nullopt, true, true);
        m6 = store(a, a_keep, "six", "", std::nullopt, false, false);
        // Has to stay the last message stored: cases call new_messages(m7) to find the copies an
        // action made.
        m7 = store(b, b_inbox, "seven", "<m7@example.test>", 31, false, false);
        // An empty Message-ID is as good as none for finding the message again.
        db::execute(db(), "UPDATE messages SET message_id = '' WHERE id = ?1", {m6});
    }

    // Inserts a message with its file and keeps the raw text in raws, so that a test can compare
    // file contents after an action.
    std::int64_t store(std::int64_t account, std::int64_t folder, const std::string& subject,
                       const std::string& message_id, std::optional<std::uint32_t> uid, bool seen, bool flagged) {
        db::NewMessage message;
        message.uid = uid;
        message.raw = raw_message(subject, message_id);
        message.account_id = account;
        message.folder_id = folder;
        message.seen = seen;
        message.flagged = flagged;
        // Set on every message, so that clearing the flag, or a copy arriving without it, shows up
        // as a change.
        message.answered = true;
        const std::int64_t id =
            db::insert_message(db(), data_dir(), message, tw::content::parse_message_fields(message.raw, 5));
        raws[id] = message.raw;
        return id;
    }

    // Answers 0 for an empty table, where max alone would give null.
    std::int64_t max_message_id() { return count("SELECT coalesce(max(id), 0) FROM messages"); }

    // Messages added after the given id, oldest first. It relies on later inserts getting larger
    // ids, which makes the k-th entry the k-th copy.
    std::vector<std::int64_t> new_messages(std::int64_t after) {
        return db::query_list(db(), "SELECT id FROM messages WHERE id > ?1 ORDER BY id", {after}, db::read_integer,
                              db::Caching::once);
    }

    // Runs one case in a transaction that is never committed. Its end rolls everything back, so
    // each case starts from the world of SetUp and their order does not matter.
    void check(const ActionCase& c) {
        SCOPED_TRACE(c.name);
        db::Transaction transaction(db());
        for (const auto& [key, value] : c.settings) db::upsert_setting(db(), key, value);
        // Must be read before the action, as it is what separates the copies from the messages
        // already there.
        const std::int64_t last_id = max_message_id();
        MailChange change{db(), data_dir()};
        AffectedAccounts affected;
        // When the action throws, the assignment is not reached and affected keeps its empty
        // value.
        const std::string error = tw::test::error_of([&] { affected = c.action(change); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(affected, c.affected);

        const auto copies = new_messages(last_id);
        std::vector<QueuedOp> expected = c.ops;
        // The ids of new copies are unknown when the table is written, so negative ones are filled
        // in here. Positive ids, such as m5 in a move from a local folder, are left as they are.
        for (QueuedOp& q : expected)
            if (auto* append = std::get_if<Op::Append>(&q.op.change); append && append->msg_id < 0) {
                // For -2, k is 2 and the id comes from copies[1].
                const auto k = static_cast<std::size_t>(-append->msg_id);
                // Leaves check() when too few copies were made, before the index below would run
                // past the end.
                ASSERT_LE(k, copies.size());
                append->msg_id = copies[k - 1];
            }
        // Compares the whole queue, so a surplus record or a different order fails just as a
        // missing record does.
        EXPECT_EQ(queued_ops(), expected);

        for (const Where& w : c.places) {
            SCOPED_TRACE("message " + std::to_string(w.message));
            const auto row = db::get_message_location(db(), w.message);
            // Stops the case here if the row's presence is wrong, so the code below and the case's
            // own checks can rely on it.
            ASSERT_EQ(row.has_value(), w.folder.has_value());
            if (!row) continue;
            EXPECT_EQ(row->folder_id, *w.folder);
        }
        if (c.also) c.also();
    }

    std::int64_t a = 0, b = 0;
    std::int64_t a_inbox = 0, a_archive = 0, a_trash = 0, a_junk = 0, a_keep = 0, a_old = 0, b_inbox = 0,
                 b_local = 0;
    std::int64_t m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0, m6 = 0, m7 = 0;
    // The raw text of each stored message by its id.
    std::map<std::int64_t, std::string> raws;
};

// Runs the table of cases. The helpers below each return an action that check() calls later with
// the case's own MailChange.
TEST_F(MailActionsTest, ActTheirLocalHalfAndQueueTheServerHalf) {
    // Flagging a local message queues nothing and reports no account. Ids of several accounts are
    // grouped: {m7, m1} gives one record for a and one for b, with a's first.
    const auto flag = [](std::vector<std::int64_t> ids, std::string name, bool value) {
        // Captures by copy, since the helper's parameters are gone by the time the action runs.
        return [=](MailChange& change) { return tw::actions::set_message_flag(change.connection, ids, name, value); };
    };
    // Erasing a local message queues no record, but its account is still reported: {m5, m1} gives
    // one Delete with t1 alone, and {m6} gives account a and an empty queue.
    const auto erase = [](std::vector<std::int64_t> ids) {
        return [=](MailChange& change) { return tw::actions::erase_messages(change, ids); };
    };
    // The two folders decide the record. Within an account, server to server queues a Move, server
    // to local a Delete, local to server an Append, and local to local nothing. Into another
    // account, the Appends for the copies come before the Delete of the originals. Messages
    // already in the destination are left out, without a record or a reported account.
    const auto move = [](std::vector<std::int64_t> ids, std::int64_t folder) {
        return [=](MailChange& change) { return tw::actions::move_messages_to_folder(change, ids, folder); };
    };
    // For trash, a message that is local or already in the trash is erased, and so is one whose
    // account has no trash folder. For archive, the archive_local_ setting wins if it parses and
    // names a local folder of the same account; otherwise the folder with the archive role is
    // used. A missing archive or junk folder is an error.
    const auto to_role = [](std::vector<std::int64_t> ids, std::string role) {
        return [=](MailChange& change) { return tw::actions::move_messages_to_role(change, ids, role); };
    };
    // A uid holds only within its server folder, so a moved row must drop the old one. The ids
    // passed in must also be in the case's places, because the row is used here without a test
    // that it exists.
    const auto uid_is_null = [this](std::vector<std::int64_t> ids) {
        return [=, this] {
            for (const auto id : ids) EXPECT_FALSE(db::get_message_location(db(), id)->uid) << id;
        };
    };
    // Taken before any case runs, while the messages are where SetUp put them.
    const Target t1 = target(m1), t2 = target(m2), t3 = target(m3), t4 = target(m4), t7 = target(m7);

    // Message-ID decides two details. In the server to server move, m3 has none and its local row
    // goes, though the Move still carries t3, while m1 and m4 keep their rows. The last field of
    // an Append is true for messages without one (m3, m6) and false for the others (m2, m5).
    const std::vector<ActionCase> cases = {
        {"seen on two server messages", flag({m1, m2}, "seen", true), "", {a},
         {{a, {Op::Flags{"INBOX", {t1, t2}, "\\Seen", true}}}}, {{m1, a_inbox}, {m2, a_inbox}},
         {}, [&] {
             // m1 was seen before, yet its target is queued along with that of m2, the one row
             // that changes.
             EXPECT_EQ(column(m1, "seen"), 1);
             EXPECT_EQ(column(m2, "seen"), 1);
             EXPECT_EQ(column(m3, "seen"), 1);
         }},
        {"flag cleared in a local folder", flag({m5}, "flagged", false), "", {}, {}, {{m5, a_keep}},
         {}, [&] { EXPECT_EQ(column(m5, "flagged"), 0); }},
        {"answered cleared across accounts", flag({m7, m1}, "answered", false), "", {a, b},
         {{a, {Op::Flags{"INBOX", {t1}, "\\Answered", false}}}, {b, {Op::Flags{"INBOX", {t7}, "\\Answered", false}}}},
         {}, {}, [&] {
             EXPECT_EQ(column(m1, "answered"), 0);
             EXPECT_EQ(column(m7, "answered"), 0);
             // m2 is not among the ids and keeps the flag it was stored with.
             EXPECT_EQ(column(m2, "answered"), 1);
         }},
        {"draft is no flag of ours", flag({m1}, "draft", true), "unknown flag draft", {}, {}, {}},
        {"flag names are exact", flag({m1}, "Seen", true), "unknown flag Seen", {}, {}, {}},
        {"no ids", erase({}), "", {}, {}, {}},
        {"ids of no message", move({9001, 9002}, a_archive), "", {}, {}, {}},
        {"erase server and local", erase({m5, m1}), "", {a}, {{a, {Op::Delete{"INBOX", {t1}}}}},
         {{m1, std::nullopt}, {m5, std::nullopt}, {m2, a_inbox}}},
        {"erase local only still reports", erase({m6}), "", {a}, {}, {{m6, std::nullopt}}},
        {"move to where they are", move({m1, m2}, a_inbox), "", {}, {}, {{m1, a_inbox}, {m2, a_inbox}}},
        {"gone destination", move({m1}, 9999), "That folder no longer exists", {}, {}, {{m1, a_inbox}}},
        {"server to server", move({m1, m3, m4}, a_archive), "", {a},
         {{a, {Op::Move{"INBOX", {t1, t3}, "Archive"}}}, {a, {Op::Move{"Trash", {t4}, "Archive"}}}},
         {{m1, a_archive}, {m3, std::nullopt}, {m4, a_archive}}, {}, uid_is_null({m1, m4})},
        {"server to local", move({m1, m2}, a_keep), "", {a}, {{a, {Op::Delete{"INBOX", {t1, t2}}}}},
         {{m1, a_keep}, {m2, a_keep}}, {}, uid_is_null({m1, m2})},
        {"local to server", move({m5, m6}, a_archive), "", {a},
         {{a, {Op::Append{"Archive", m5, {"\\Seen", "\\Flagged"}, false}}},
          {a, {Op::Append{"Archive", m6, {}, true}}}},
         {{m5, a_archive}, {m6, a_archive}}},
        {"local to local", move({m5}, a_old), "", {a}, {}, {{m5, a_old}}},
        {"to another account", move({m2, m3}, b_inbox), "", {a, b},
         {{b, {Op::Append{"INBOX", -1, {"\\Flagged"}, false}}},
          {b, {Op::Append{"INBOX", -2, {"\\Seen"}, true}}},
          {a, {Op::Delete{"INBOX", {t2, t3}}}}},
         {{m2, std::nullopt}, {m3, std::nullopt}}, {}, [&] {
             // The copies follow the order of the ids, so copies[0] is of m2 and copies[1] of m3.
             const auto copies = new_messages(m7);
             ASSERT_EQ(copies.size(), 2u);
             for (std::size_t i = 0; i < 2; ++i) {
                 const auto row = db::get_message_location(db(), copies[i]);
                 EXPECT_EQ(row->folder_id, b_inbox);
                 // The server has not numbered the copy yet; its Append is still in the queue.
                 EXPECT_FALSE(row->uid);
                 // The originals were stored as answered; that flag does not go along to the other
                 // account.
                 EXPECT_EQ(column(copies[i], "answered"), 0);
                 // 1 September 2026, 10:00 UTC, in seconds since 1970: the Date header of
                 // raw_message, not the time of the copying.
                 EXPECT_EQ(column(copies[i], "date"), 1788256800);
                 // The copy has a file of its own under account b, with the same bytes as the
                 // original.
                 EXPECT_EQ(tw::store::read_message_file(data_dir(), b, copies[i]), raws[i == 0 ? m2 : m3]);
             }
             // m2 was flagged and unseen, m3 seen; each copy keeps its own message's state.
             EXPECT_EQ(column(copies[0], "flagged"), 1);
             EXPECT_EQ(column(copies[0], "seen"), 0);
             EXPECT_EQ(column(copies[1], "seen"), 1);
         }},
        {"local to another account's local folder", move({m5}, b_local), "", {a, b}, {},
         {{m5, std::nullopt}}, {}, [&] { EXPECT_EQ(new_messages(m7).size(), 1u); }},
        {"trash: already trashed or local goes for good", to_role({m1, m4, m5}, "trash"), "", {a},
         {{a, {Op::Delete{"Trash", {t4}}}}, {a, {Op::Move{"INBOX", {t1}, "Trash"}}}},
         {{m1, a_trash}, {m4, std::nullopt}, {m5, std::nullopt}}},
        {"trash without a trash folder", to_role({m7}, "trash"), "", {b}, {{b, {Op::Delete{"INBOX", {t7}}}}},
         {{m7, std::nullopt}}},
        {"archive to the local folder of the setting", to_role({m1}, "archive"), "", {a},
         {{a, {Op::Delete{"INBOX", {t1}}}}}, {{m1, a_old}},
         {{"archive_local_" + std::to_string(a), "+" + std::to_string(a_old)}}},
        {"archive setting that does not parse", to_role({m1}, "archive"), "", {a},
         {{a, {Op::Move{"INBOX", {t1}, "Archive"}}}}, {{m1, a_archive}},
         {{"archive_local_" + std::to_string(a), std::to_string(a_old) + " "}}},
        {"archive setting naming another account's folder", to_role({m1}, "archive"), "", {a},
         {{a, {Op::Move{"INBOX", {t1}, "Archive"}}}}, {{m1, a_archive}},
         {{"archive_local_" + std::to_string(a), std::to_string(b_local)}}},
        {"archive setting naming a server folder", to_role({m1}, "archive"), "", {a},
         {{a, {Op::Move{"INBOX", {t1}, "Archive"}}}}, {{m1, a_archive}},
         {{"archive_local_" + std::to_string(a), std::to_string(a_junk)}}},
        {"no archive folder", to_role({m7}, "archive"), "This account has no archive folder", {}, {},
         {{m7, b_inbox}}},
        {"earlier accounts already changed", to_role({m7, m1}, "junk"), "This account has no junk folder", {},
         {{a, {Op::Move{"INBOX", {t1}, "Junk"}}}}, {{m1, a_junk}, {m7, b_inbox}}},
    };
    // The last case lists m7 before m1, yet a is handled first: m1 is in Junk and its Move queued
    // when b fails for want of a junk folder. An action that throws can thus leave changes behind,
    // and undoing them is up to the caller's transaction.
    for (const ActionCase& c : cases) check(c);
}

// Sends 401 messages through one flag change and one move. However the rows are split up on the
// way, each action must queue a single record with all targets in the order of the ids.
TEST_F(MailActionsTest, LongListsGoInChunksButOneRecord) {
    std::vector<std::int64_t> ids;
    std::vector<Target> targets;
    for (int i = 0; i < 401; ++i) {
        // The uids run from 100 to 500, clear of the 11 to 13 already used in this inbox.
        const auto id = store(a, a_inbox, "bulk " + std::to_string(i), "<bulk" + std::to_string(i) + "@t>",
                              static_cast<std::uint32_t>(100 + i), false, false);
        ids.push_back(id);
        // Collected before the move, which clears the uids of the rows.
        targets.push_back(target(id));
    }
    MailChange change{db(), data_dir()};
    EXPECT_EQ(tw::actions::set_message_flag(db(), ids, "flagged", true), AffectedAccounts{a});
    // The subject test keeps out m2 and m5, which SetUp stored as flagged; without it the count
    // would be 403.
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE flagged = 1 AND subject LIKE 'bulk %'"), 401);
    EXPECT_EQ(tw::actions::move_messages_to_folder(change, ids, a_archive), AffectedAccounts{a});
    // Every bulk message has a Message-ID, so all 401 rows survive the move, each without its uid.
    // The archive folder was empty before.
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder_id = " + std::to_string(a_archive) +
                    " AND uid IS NULL"),
              401);
    EXPECT_EQ(queued_ops(), (std::vector<QueuedOp>{{a, {Op::Flags{"INBOX", targets, "\\Flagged", true}}},
                                                   {a, {Op::Move{"INBOX", targets, "Archive"}}}}));
}

// Erasing a message removes its row at once but its file only with the commit, since a rollback
// can restore the row and not the file.
TEST_F(MailActionsTest, DeletedFilesWaitForTheCommit) {
    {
        db::Transaction transaction(db());
        MailChange change{db(), data_dir()};
        tw::actions::erase_messages(change, {m1});
        EXPECT_TRUE(std::filesystem::exists(tw::store::message_file_path(data_dir(), a, m1)));
        // Not committed: the row comes back and its file must still be there.
    }
    // The block above ended without a commit, so the message must still be readable, byte for
    // byte.
    EXPECT_EQ(tw::store::read_message_file(data_dir(), a, m1), raws[m1]);

    db::Transaction transaction(db());
    MailChange change{db(), data_dir()};
    tw::actions::erase_messages(change, {m1});
    transaction.commit();
    // Checked while the transaction and the change are both still in scope, so the file must have
    // gone with the commit itself and not when either is destroyed.
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), a, m1)));
}

// The whole text must be one decimal number with at most one sign. Trailing text is refused rather
// than cut off, so "12 " gives no value instead of 12, and a number one past either use of 64
// bits, such as 9223372036854775808, gives none instead of wrapping round.
TEST(FolderSetting, ReadsSignedDecimalsOnly) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"12", 12},
        {"+12", 12},
        {"-7", -7},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Prints the text that failed, as all the cases share this one line.
    for (const auto& [text, expected] : cases) EXPECT_EQ(tw::actions::parse_folder_setting(text), expected) << text;
}

// The lists are compared as vectors, so the order counts: \Seen comes before \Flagged, as in the
// Append expected for m5 above. With neither flag the list is empty, as for m6.
TEST(FlagList, SeenThenFlaggedOnly) {
    using List = std::vector<std::string>;
    EXPECT_EQ(tw::actions::imap_flag_list(false, false), List{});
    EXPECT_EQ(tw::actions::imap_flag_list(true, false), List{"\\Seen"});
    EXPECT_EQ(tw::actions::imap_flag_list(false, true), List{"\\Flagged"});
    EXPECT_EQ(tw::actions::imap_flag_list(true, true), (List{"\\Seen", "\\Flagged"}));
}

}  // namespace
