// Drafts and sent copies on a real store: what is stored where, what is
// queued for the server, and that a sent message whose tidying up fails is
// still reported as sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filing/sent_copy.h"
#include "filing/stored_drafts.h"
#include "filing_fixture.h"
#include "store/db/transaction.h"
#include "store/message_files.h"

namespace {

namespace db = tw::store::db;
using tw::filing::DraftRefs;
using tw::records::Op;
using tw::actions::MailChange;
using tw::test::QueuedOp;

class Drafts : public tw::test::FilingTest {};

class SentCopies : public tw::test::FilingTest {
protected:
    // Counts message files at any depth below the mail directory, so that a test can compare the
    // files on disk with the rows. The iterator throws if that directory does not exist, so a
    // message must have been stored before.
    std::size_t sealed_files() const {
        std::size_t found = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir() / "mail"))
            found += entry.path().extension() == ".tgx" ? 1u : 0u;
        return found;
    }
};

TEST_F(Drafts, SavedAgainLeavesExactlyOneDraft) {
    const auto first_message = built("first");
    db::Transaction first_save(db());
    MailChange first{db(), data_dir()};
    const std::int64_t first_id = tw::filing::store_draft(first, account(), {}, first_message);
    first_save.commit();
    EXPECT_EQ(messages_in(drafts), std::vector<std::int64_t>{first_id});
    EXPECT_EQ(column(first_id, "seen"), 1);
    EXPECT_EQ(column(first_id, "draft"), 1);
    EXPECT_EQ(column(first_id, "flagged") + column(first_id, "answered"), 0);
    // The draft has no server UID yet, since its append is only queued.
    EXPECT_FALSE(db::get_message_location(db(), first_id)->uid);
    // Drafts keep their Bcc recipients.
    const std::string stored = tw::store::read_message_file(data_dir(), account_id, first_id);
    EXPECT_EQ(stored, first_message.raw);
    EXPECT_NE(stored.find("Bcc: hidden@example.test"), std::string::npos);
    // The target is read now because the second save deletes this row, and the expected deletion
    // record below still needs it.
    const tw::records::Target first_target = target(first_id);

    db::Transaction second_save(db());
    MailChange second{db(), data_dir()};
    const DraftRefs reopened{.reply_to_id = std::nullopt, .draft_id = first_id};
    const std::int64_t second_id = tw::filing::store_draft(second, account(), reopened, built("second"));
    second_save.commit();

    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(messages_in(drafts), std::vector<std::int64_t>{second_id});
    // Checked after the commit, because the replaced draft's file is kept until then.
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), account_id, first_id)));
    const std::vector<std::string> draft_flags = {"\\Draft", "\\Seen"};
    // The first append stays in the queue although its draft is gone, and the deletion names the
    // same draft by its target. The new draft's append comes before the old one's deletion, so a
    // replay that stops between them leaves two drafts and not none.
    EXPECT_EQ(queued_ops(), (std::vector<QueuedOp>{
                                {account_id, {Op::Append{"Drafts", first_id, draft_flags, false}}},
                                {account_id, {Op::Append{"Drafts", second_id, draft_flags, false}}},
                                {account_id, {Op::Delete{"Drafts", {first_target}}}},
                            }));
}

TEST_F(Drafts, OnlyDraftsAreReplaced) {
    struct Case {
        std::string name;
        std::int64_t folder;  // 0: the reference names no message
        bool flagged_draft;
        bool replaced;
    };
    // Either the draft flag or the drafts folder is enough to make a message replaceable. A
    // received message with neither must survive a wrong reference, and a reference to nothing
    // must not stop the save.
    const std::vector<Case> cases = {
        {"received message", inbox, false, false},
        {"no such message", 0, false, false},
        {"flagged draft elsewhere", inbox, true, true},
        {"unflagged message in drafts", drafts, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This transaction is not committed, so each case starts without the rows and queued
        // records of the one before. The absolute queue sizes checked at the end of the loop
        // depend on that.
        db::Transaction transaction(db());
        const std::int64_t old =
            c.folder ? store_message(c.folder, "<old@example.test>", 40, c.flagged_draft) : 987654;
        MailChange change{db(), data_dir()};
        const DraftRefs refs{.reply_to_id = std::nullopt, .draft_id = old};
        const std::int64_t id = tw::filing::store_draft(change, account(), refs, built(c.name));
        // The old message is expected to remain only if it existed and was not replaced: true for
        // the received message, false for the id that names nothing.
        EXPECT_EQ(db::get_message_location(db(), old).has_value(), c.folder && !c.replaced);
        EXPECT_TRUE(db::get_message_location(db(), id).has_value());
        // A replacement queues an append and a deletion; otherwise there is the append alone. The
        // old message adds nothing itself, because it is inserted directly.
        EXPECT_EQ(queued_ops().size(), c.replaced ? 2u : 1u);
    }
}

TEST_F(Drafts, NoDraftsFolderStoresNothing) {
    // Clearing the role is enough to make the folder unusable for drafts, even though it is still
    // named Drafts: the folder is found by its role.
    db::execute(db(), "UPDATE folders SET role = '' WHERE id = ?1", {drafts});
    const auto before = count("SELECT count(*) FROM messages");
    MailChange change{db(), data_dir()};
    EXPECT_EQ(tw::test::error_of([&] { tw::filing::store_draft(change, account(), {}, built("x")); }),
              "This account has no Drafts folder");
    EXPECT_EQ(count("SELECT count(*) FROM messages"), before);
    EXPECT_TRUE(queued_ops().empty());
}

TEST_F(SentCopies, FiledWithDraftRemovedAndReplyAnswered) {
    const std::int64_t draft = store_message(drafts, "<draft@example.test>", std::nullopt, true);
    // Both targets are read before filing, which removes the draft's row.
    const auto draft_target = target(draft), original_target = target(original);
    const auto message = built("sent reply");

    db::Transaction transaction(db());
    MailChange change{db(), data_dir()};
    const auto filing =
        tw::filing::file_sent_copy(change, account(), {.reply_to_id = original, .draft_id = draft}, message);
    transaction.commit();

    EXPECT_TRUE(filing.complete());
    const auto copies = messages_in(sent);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(column(copies[0], "seen"), 1);
    EXPECT_EQ(column(copies[0], "draft"), 0);
    EXPECT_EQ(tw::store::read_message_file(data_dir(), account_id, copies[0]), message.raw);
    EXPECT_FALSE(db::get_message_location(db(), draft));
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), account_id, draft)));
    EXPECT_EQ(column(original, "answered"), 1);
    // The order is part of the check: the copy is queued first, then the draft's removal, then the
    // answered flag. The draft never had a server UID, yet its deletion is queued all the same.
    EXPECT_EQ(queued_ops(), (std::vector<QueuedOp>{
                                {account_id, {Op::Append{"Sent", copies[0], {"\\Seen"}, false}}},
                                {account_id, {Op::Delete{"Drafts", {draft_target}}}},
                                {account_id, {Op::Flags{"INBOX", {original_target}, "\\Answered", true}}},
                            }));
}

TEST_F(SentCopies, ServerThatFilesSentMailItselfIsMatchedAtADomainBoundary) {
    // The comparison ignores case and accepts the domain itself or a name ending in a dot and the
    // domain. So mygmail.com fails because a y stands before the match, and gmail.com with a
    // trailing dot fails because nothing strips that dot.
    const std::vector<std::pair<std::string, bool>> hosts = {
        {"imap.gmail.com", true},
        {"IMAP.GMail.COM", true},
        {"gmail.com", true},
        {"mygmail.com", false},
        {"imap.gmail.com.example.test", false},
        {"imap.gmail.community", false},
        {"gmail.com.", false},
        {"", false},
    };
    for (const auto& [host, files_itself] : hosts)
        EXPECT_EQ(tw::filing::server_files_sent_mail(host), files_itself) << host;

    for (const auto& [host, files_itself] : hosts) {
        if (host.empty()) continue;
        SCOPED_TRACE(host);
        // Left uncommitted, so every host starts with an empty Sent folder and an original that is
        // not yet answered. Otherwise a copy from one host would be counted for the next.
        db::Transaction transaction(db());
        // The new host reaches the filing code because account() reads the row again for the call
        // below.
        db::execute(db(), "UPDATE accounts SET imap_host = ?1 WHERE id = ?2", {host, account_id});
        const std::int64_t draft = store_message(drafts, "<d@example.test>", std::nullopt, true);
        MailChange change{db(), data_dir()};
        EXPECT_TRUE(tw::filing::file_sent_copy(change, account(), {.reply_to_id = original, .draft_id = draft},
                                               built("via " + host))
                        .complete());
        EXPECT_EQ(messages_in(sent).size(), files_itself ? 0u : 1u);
        // The draft and the answered mark are tidied up either way.
        EXPECT_FALSE(db::get_message_location(db(), draft));
        EXPECT_EQ(column(original, "answered"), 1);
    }
}

TEST_F(SentCopies, NoSentFolderMeansNoCopyAndNoError) {
    db::execute(db(), "UPDATE folders SET role = '' WHERE id = ?1", {sent});
    MailChange change{db(), data_dir()};
    EXPECT_TRUE(tw::filing::file_sent_copy(change, account(), {}, built("no sent folder")).complete());
    // The one message left is the original from set-up. With empty references there is no draft to
    // remove and nothing to mark as answered, so the queue stays empty too.
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    EXPECT_TRUE(queued_ops().empty());
}

// Faults the database raises on demand through temporary triggers, so that
// each tidying step can fail on its own.
TEST_F(SentCopies, FailedTidyingIsReportedWithTheMessageSent) {
    const std::string copy_prefix = "The message was sent, but its copy could not be saved in the Sent folder: ";
    const std::string draft_prefix = "The message was sent, but its draft could not be removed: ";
    struct Case {
        std::string name;
        bool copy_fails;
        bool draft_fails;
        bool answered_fails;
    };
    // The last case expects no report at all: a missing answered mark is not worth telling the
    // user about, unlike a missing copy or a leftover draft.
    const std::vector<Case> cases = {
        {"copy fails", true, false, false},
        {"draft removal fails", false, true, false},
        {"both fail", true, true, false},
        {"answered mark fails quietly", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in its own uncommitted transaction, so its rows do not reach the next
        // case. RAISE(ABORT) undoes only the statement that failed and leaves the transaction
        // open, so whatever a step did before that statement has to be undone by the step itself.
        db::Transaction transaction(db());
        const std::int64_t draft = store_message(drafts, "<d@example.test>", std::nullopt, true);
        // Counted before filing so that the later check sees only the records that filing adds.
        const auto before_ops = queued_ops().size();
        // Fails after the copy's file was written: the step must take it back.
        if (c.copy_fails)
            db().execute_batch("CREATE TEMP TRIGGER fail_copy BEFORE INSERT ON ops "
                               "WHEN NEW.payload LIKE '%Append%' BEGIN "
                               "SELECT RAISE(ABORT, 'the disk is full'); END");
        // Filing deletes no message other than the draft, so this trigger hits the draft's removal
        // and leaves the copy and the answered mark alone.
        if (c.draft_fails)
            db().execute_batch("CREATE TEMP TRIGGER fail_draft BEFORE DELETE ON messages BEGIN "
                               "SELECT RAISE(ABORT, 'the disk is full'); END");
        if (c.answered_fails)
            db().execute_batch("CREATE TEMP TRIGGER fail_answered BEFORE INSERT ON ops "
                               "WHEN NEW.payload LIKE '%Answered%' BEGIN SELECT RAISE(ABORT, 'no'); END");
        MailChange change{db(), data_dir()};
        const auto filing = tw::filing::file_sent_copy(change, account(), {.reply_to_id = original, .draft_id = draft},
                                                       built(c.name));
        // The expected reports are listed in the order the steps run, copy before draft, because
        // they are compared by position.
        std::vector<std::string> prefixes;
        if (c.copy_fails) prefixes.push_back(copy_prefix);
        if (c.draft_fails) prefixes.push_back(draft_prefix);
        // This has to stop the test on a mismatch, since the loop below indexes the reports by the
        // expected count.
        ASSERT_EQ(filing.left_undone.size(), prefixes.size());
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            EXPECT_TRUE(filing.left_undone[i].starts_with(prefixes[i])) << filing.left_undone[i];
            // The database's own error text must come through after the prefix, so the user learns
            // the cause as well as the step that failed.
            EXPECT_NE(filing.left_undone[i].find("the disk is full"), std::string::npos);
        }
        // A failed step leaves none of its changes behind, the others all of theirs.
        EXPECT_EQ(messages_in(sent).size(), c.copy_fails ? 0u : 1u);
        EXPECT_EQ(db::get_message_location(db(), draft).has_value(), c.draft_fails);
        EXPECT_EQ(column(original, "answered"), c.answered_fails ? 0 : 1);
        // Each step that succeeds queues exactly one record. When both the copy and the draft
        // removal fail, only the answered mark counts, giving 0 + 0 + 1 = 1.
        const std::size_t steps_done = (c.copy_fails ? 0u : 1u) + (c.draft_fails ? 0u : 1u) +
                                       (c.answered_fails ? 0u : 1u);
        EXPECT_EQ(queued_ops().size(), before_ops + steps_done);
        // Every file belongs to a row, or to the removed draft until the commit.
        const std::int64_t queued_removals = count("SELECT count(*) FROM file_removals");
        EXPECT_EQ(queued_removals, c.draft_fails ? 0 : 1);
        // If the copy fails, one row and one queued removal account for two files, so the failed
        // copy's file must be gone. If the draft removal fails, the original, the draft and the
        // copy make three rows and three files. The whole mail directory is counted, so files left
        // by an earlier case would show up here as well.
        EXPECT_EQ(sealed_files(), static_cast<std::size_t>(count("SELECT count(*) FROM messages") + queued_removals));
        // A case creates only some of the three triggers, hence IF EXISTS. One left in place would
        // make the next case fail in a step that is meant to succeed.
        db().execute_batch("DROP TRIGGER IF EXISTS temp.fail_copy; DROP TRIGGER IF EXISTS temp.fail_draft; "
                           "DROP TRIGGER IF EXISTS temp.fail_answered");
    }
}

}  // namespace
