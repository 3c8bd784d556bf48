// Writing mail against the test Dovecot server and the SMTP sink: a draft
// saved here reaches the server's Drafts folder, a sent message reaches the
// sink with its envelope and leaves a copy in Sent and no draft behind, and
// once the sink has accepted a message nothing turns the send into a
// failure.
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/compose_operations.h"
#include "service/account_operations.h"
#include "service/mail_account_fixture.h"
#include "store/store_test_support.h"
#include "store/db/message_rows.h"
#include "store/message_files.h"

namespace tw::service {
namespace {

using records::DraftInput;
using sync::SyncRequest;

using tw::test::error_of;

// Turns what compose_prepare returns into what save_draft and send_message take, like a form sent
// back without edits. A missing account becomes 0. The designated initialisers must stay in the
// order in which DraftInput declares its fields.
DraftInput draft_of(const records::PreparedDraft& prepared) {
    return {
        .account_id = prepared.account_id.value_or(0),
        .to = prepared.to,
        .cc = prepared.cc,
        .bcc = prepared.bcc,
        .subject = prepared.subject,
        .html = prepared.html,
        .attachments = prepared.attachments,
        .in_reply_to = prepared.in_reply_to,
        .references = prepared.references,
        .reply_to_id = prepared.reply_to_id,
        .draft_id = prepared.draft_id,
    };
}

// The tests prepare a draft, save or send it, and check three places in turn: the rows here, the
// SMTP sink, and, after replay(), the IMAP server. SetUp provides one account and one received
// question that replies can answer.
class Compose : public tw::test::MailAccountTest {
protected:
    void SetUp() override {
        MailAccountTest::SetUp();
        // The process id and a clock reading make the marker differ between runs. It goes into the
        // subjects, so that delivered(marker) can pick this test's mail out of the sink.
        marker = "m" + std::to_string(getpid()) + "x" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        server->save("INBOX", tw::test::test_message("<asked-" + marker + "@example.test>", "question " + marker));
        account = save_account(state(), std::nullopt, input()).id;
        // With the workers stopped, the server is brought up to date at the moments the test
        // chooses, so the state between a change and its replay can be checked.
        stop_workers();
        pass(account, SyncRequest::Full);
        // The question is the one message saved to the INBOX, so front() is enough to find it.
        asked = message_id_of(account, "INBOX", server->uids("INBOX").front());
        clear_events();
    }

    // A new message to Ann, copied to Cy and blind-copied to Hidden.
    DraftInput new_message() {
        DraftInput draft =
            draft_of(compose_prepare(state(), std::nullopt, "new", std::nullopt, account, "Ann <ann@example.test>"));
        draft.cc = "cy@example.test";
        draft.bcc = "hidden@example.test";
        // The marker has to stay in the subject; the checks on delivery search the sink for it.
        draft.subject = "plan " + marker;
        draft.html = "<p>The plan.</p>";
        return draft;
    }

    // Lists the row ids of one folder from the database, lowest first, without asking the server.
    std::vector<std::int64_t> in_folder(const std::string& path) {
        return store::db::query_list(db(), "SELECT id FROM messages WHERE folder_id = ?1 ORDER BY id",
                                     {folder_id(account, path)}, store::db::read_integer,
                                     store::db::Caching::once);
    }

    // The row must exist, as the lookup is dereferenced directly; a row without a Message-ID gives
    // an empty string.
    std::string message_id_header(std::int64_t message_id) {
        return store::db::get_message_location(db(), message_id)->message_id.value_or("");
    }

    std::int64_t answered(std::int64_t message_id) {
        return store::db::query_one(db(), "SELECT answered FROM messages WHERE id = ?1", {message_id},
                                    store::db::read_integer, store::db::Caching::once);
    }

    void replay() {
        // Dropping the cached session makes the pass start on a new one. The expectation sits in
        // the helper, so a pass that reports anything fails whichever test called it.
        cached.session.reset();
        EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
    }

    std::string marker;
    std::int64_t account = 0;
    std::int64_t asked = 0;
};

TEST_F(Compose, ADraftIsSavedThenSentThenNothingOfItIsLeft) {
    DraftInput draft = new_message();
    EXPECT_EQ(draft.account_id, account);
    EXPECT_EQ(draft.to, "Ann <ann@example.test>");

    const std::int64_t first = save_draft(state(), std::nullopt, draft);
    // Handing back the id makes the next save replace the first draft instead of adding a second
    // one. The id can change with a save, so the test goes on with the one returned last.
    draft.draft_id = first;
    const std::int64_t second = save_draft(state(), std::nullopt, draft);
    EXPECT_EQ(in_folder("Drafts"), std::vector<std::int64_t>{second});
    const auto stored = store::db::get_message_location(db(), second);
    EXPECT_TRUE(stored->draft);
    // A draft counts as read from the start, since the user wrote it.
    EXPECT_TRUE(stored->seen);
    EXPECT_EQ(mail_changed_payloads(), "{\"account_id\":null,\"accounts\":[" + std::to_string(account) + "]}" +
                                           "{\"account_id\":null,\"accounts\":[" + std::to_string(account) + "]}");
    // Both saves happen before this pass, so the server must end up with one draft although two
    // were saved.
    replay();
    const std::string draft_header = message_id_header(second);
    EXPECT_EQ(server->uids_with_message_id("Drafts", draft_header).size(), 1u);
    EXPECT_EQ(server->uids("Drafts").size(), 1u);

    // The send learns from this id which draft to remove once the message is out.
    draft.draft_id = second;
    EXPECT_TRUE(send_message(state(), std::nullopt, draft).warnings.empty());
    const auto received = delivered(marker);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["mail_from"], server->user());
    EXPECT_EQ(received[0]["rcpt_tos"],
              nlohmann::json({"ann@example.test", "cy@example.test", "hidden@example.test"}));
    const std::string sent_bytes = *tw::test::sink_record_bytes(received[0]);
    EXPECT_EQ(sent_bytes.find("hidden@example.test"), std::string::npos) << "no Bcc header goes out";

    EXPECT_TRUE(in_folder("Drafts").empty());
    const auto copies = in_folder("Sent");
    ASSERT_EQ(copies.size(), 1u);
    // The copy in Sent keeps the Bcc line that the delivered bytes lack, so the sender can still
    // see who was blind-copied.
    EXPECT_NE(store::read_message_file(data_dir(), account, copies[0]).find("Bcc: hidden@example.test"),
              std::string::npos);
    // Until this pass the removed draft and the new copy are known here alone; it deletes the one
    // on the server and stores the other there.
    replay();
    EXPECT_TRUE(server->uids("Drafts").empty());
    EXPECT_EQ(server->uids_with_message_id("Sent", message_id_header(copies[0])).size(), 1u);
}

TEST_F(Compose, DiscardingRemovesOnlyDrafts) {
    const std::int64_t draft = save_draft(state(), std::nullopt, new_message());
    // The draft is put on the server first, so that the discard has something to remove there as
    // well as here.
    replay();
    ASSERT_EQ(server->uids("Drafts").size(), 1u);
    clear_events();

    discard_draft(state(), std::nullopt, draft);
    EXPECT_TRUE(in_folder("Drafts").empty());
    EXPECT_EQ(mail_changed_payloads(), "{\"account_id\":null,\"accounts\":[" + std::to_string(account) + "]}");
    replay();
    EXPECT_TRUE(server->uids("Drafts").empty());

    discard_draft(state(), std::nullopt, draft);  // gone already: nothing to do
    // The question lies in the INBOX and is no draft; the refusal must leave its row in place,
    // which the next line checks.
    EXPECT_EQ(error_of([&] { discard_draft(state(), std::nullopt, asked); }), kNotADraftText);
    EXPECT_TRUE(store::db::get_message_location(db(), asked));
}

TEST_F(Compose, AReplyCarriesOnlyAttachmentsTheUserPicked) {
    DraftInput reply = draft_of(compose_prepare(state(), std::nullopt, "reply", asked, std::nullopt, std::nullopt));
    EXPECT_EQ(reply.subject, "Re: question " + marker);
    EXPECT_EQ(reply.to, "Sender <sender@example.test>");
    EXPECT_EQ(reply.reply_to_id, asked);
    const auto notes = dir / "notes.txt";
    std::ofstream(notes) << "meeting notes\n";
    // The size matches the file, 13 characters and a line break, so the refusals below come from
    // the path not having been allowed.
    reply.attachments = {{notes.string(), "notes.txt", 14}};

    EXPECT_EQ(error_of([&] { send_message(state(), std::nullopt, reply); }),
              "notes.txt can no longer be attached. Remove it and attach it again.");
    EXPECT_EQ(error_of([&] { save_draft(state(), std::nullopt, reply); }),
              "notes.txt can no longer be attached. Remove it and attach it again.");
    // Neither refused call may leave a draft behind. The single delivery counted later shows that
    // the refused send did not reach the sink either.
    EXPECT_TRUE(in_folder("Drafts").empty());

    // This is the one thing that changes between the refusal and the success; the draft itself
    // stays the same.
    state().attachable.allow({notes});
    EXPECT_TRUE(send_message(state(), std::nullopt, reply).warnings.empty());
    const auto received = delivered(marker);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json({"sender@example.test"}));
    const std::string bytes = *tw::test::sink_record_bytes(received[0]);
    EXPECT_NE(bytes.find("In-Reply-To: <asked-" + marker + "@example.test>"), std::string::npos);
    EXPECT_NE(bytes.find("notes.txt"), std::string::npos);
    // A successful send also marks the message it replies to as answered.
    EXPECT_EQ(answered(asked), 1);
}

TEST_F(Compose, AServerThatFilesSentMailItselfGetsNoCopy) {
    // The check reads the stored row only; no connection is made to it.
    store::db::execute(db(), "UPDATE accounts SET imap_host = 'imap.gmail.com' WHERE id = ?1", {account});
    // There is no replay() in this test, because a pass would use the IMAP host just written to
    // the row. Sending still works, as the SMTP settings were not touched.
    DraftInput reply = draft_of(compose_prepare(state(), std::nullopt, "reply", asked, std::nullopt, std::nullopt));
    // Saving a draft first shows that it is removed after the send even when no Sent copy takes
    // its place.
    reply.draft_id = save_draft(state(), std::nullopt, reply);
    EXPECT_TRUE(send_message(state(), std::nullopt, reply).warnings.empty());
    EXPECT_EQ(delivered(marker).size(), 1u);
    EXPECT_TRUE(in_folder("Sent").empty());
    EXPECT_TRUE(in_folder("Drafts").empty());
    EXPECT_EQ(answered(asked), 1);
}

TEST_F(Compose, FilingThatFailsAfterTheSendIsAWarningNotAFailure) {
    // A temporary trigger belongs to the connection that creates it, so it is made on the
    // application's own. From here on an insert into messages fails, which is why the test sends
    // without saving a draft first.
    state().db.lock()->execute_batch(
        "CREATE TEMP TRIGGER refuse_copy BEFORE INSERT ON messages BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");
    const SendReport report = send_message(state(), std::nullopt, new_message());
    EXPECT_EQ(delivered(marker).size(), 1u);
    // The warning joins a fixed sentence to the database's own text, here the one raised by the
    // trigger.
    EXPECT_EQ(report.warnings, std::vector<std::string>{
                                   "The message was sent, but its copy could not be saved in the Sent folder: "
                                   "database or disk is full"});
    EXPECT_TRUE(in_folder("Sent").empty());
}

TEST_F(Compose, RemoteCallersStayWithinTheirAccounts) {
    // This scope holds an id that is not the test account's, so calls made under it must be
    // refused.
    const AccountScope other{std::vector<std::int64_t>{account + 1}};
    const AccountScope own{std::vector<std::int64_t>{account}};
    DraftInput draft = new_message();
    EXPECT_EQ(error_of([&] { save_draft(state(), other, draft); }), kNotAvailableText);
    EXPECT_EQ(error_of([&] { send_message(state(), other, draft); }), kNotAvailableText);
    EXPECT_EQ(error_of([&] { compose_prepare(state(), other, "reply", asked, std::nullopt, std::nullopt); }),
              kNotAvailableText);
    EXPECT_EQ(error_of([&] { compose_prepare(state(), other, "new", std::nullopt, account, std::nullopt); }),
              kNotAvailableText);
    // The question is no draft either, yet the answer is about access: the scope is checked before
    // the kind of message, so a caller learns nothing about messages outside it.
    EXPECT_EQ(error_of([&] { discard_draft(state(), other, asked); }), kNotAvailableText);
    EXPECT_TRUE(delivered(marker).empty());
    EXPECT_TRUE(in_folder("Drafts").empty());
    // Answering a message of another account is refused as well.
    const std::int64_t stranger = add_account("stranger@example.test");
    // The draft's own account is within the scope here, so the refusal can come only from the
    // message being answered.
    draft.reply_to_id = add_stored(stranger, add_local_folder(stranger, "Kept"), "elsewhere");
    EXPECT_EQ(error_of([&] { save_draft(state(), own, draft); }), kNotAvailableText);
    // Without the foreign reply the same draft is accepted, which confirms what caused the
    // refusal.
    draft.reply_to_id.reset();
    EXPECT_GT(save_draft(state(), own, draft), 0);
}

TEST_F(Compose, NoAccountToSendFrom) {
    DraftInput draft = new_message();
    // The fixture has made one account, so this id belongs to none; saving and sending must both
    // give the same request to choose one.
    draft.account_id = account + 7;
    EXPECT_EQ(error_of([&] { save_draft(state(), std::nullopt, draft); }), kChooseAccountText);
    EXPECT_EQ(error_of([&] { send_message(state(), std::nullopt, draft); }), kChooseAccountText);
    EXPECT_TRUE(delivered(marker).empty());
}

}  // namespace
}  // namespace tw::service
