/*
 * Prepares a store in which drafts and sent copies can be filed and compared with what is queued
 * for the server. Set-up creates the account and folders first, then one received message that
 * tests use as the one being replied to. Messages to be filed come from the real builder, while
 * messages already present are inserted directly as rows with their files.
 */
#pragma once
// An account with inbox, drafts and sent folders on a real store, messages
// built by the real message builder, and the queued records read back.
#include <cstdint>
#include <string>
#include <vector>

#include "content/compose/build_message.h"
#include "content/message_fields.h"
#include "filing/staged_files.h"
#include "records/op.h"
#include "store/db/accounts.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/queued_ops.h"

namespace tw::test {

class FilingTest : public QueuedOpsTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        account_id = add_account("me@example.test");
        inbox = add_folder(account_id, "INBOX", "inbox");
        drafts = add_folder(account_id, "Drafts", "drafts");
        sent = add_folder(account_id, "Sent", "sent");
        original = store_message(inbox, "<original@example.test>", 7, false);
    }

    // Reads the row anew on each call, so a test that updates the account, such as its IMAP host,
    // gets the new values. The account must exist, as the result is dereferenced unchecked.
    records::Account account() { return *store::db::get_account(db(), account_id); }

    content::BuiltMessage built(const std::string& subject) {
        records::DraftInput draft;
        draft.account_id = account_id;
        draft.to = "Ann <ann@example.test>";
        draft.bcc = "hidden@example.test";
        draft.subject = subject;
        draft.html = "<p>Hello</p>";
        return content::build_message(account(), draft, filing::staged_file_reader(data_dir()));
    }

    // Without a uid the message stands for one the server has not numbered yet. The draft argument
    // sets the row's flag independently of the folder, so the two can disagree on purpose.
    std::int64_t store_message(std::int64_t folder, const std::string& message_id, std::optional<std::uint32_t> uid,
                               bool draft) {
        store::db::NewMessage message;
        message.uid = uid;
        message.raw = "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: stored\r\nMessage-ID: " +
                      message_id + "\r\n\r\nText\r\n";
        message.account_id = account_id;
        message.folder_id = folder;
        message.draft = draft;
        return store::db::insert_message(db(), data_dir(), message, content::parse_message_fields(message.raw, 5));
    }

    // Ordering by id makes the result comparable with a literal list.
    std::vector<std::int64_t> messages_in(std::int64_t folder) {
        return store::db::query_list(db(), "SELECT id FROM messages WHERE folder_id = ?1 ORDER BY id", {folder},
                                     store::db::read_integer, store::db::Caching::once);
    }

    std::int64_t account_id = 0;
    std::int64_t inbox = 0, drafts = 0, sent = 0;
    std::int64_t original = 0;
};

}  // namespace tw::test
