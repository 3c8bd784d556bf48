// Compose preparation reading a real store: the message's row, its account
// and its sealed message file.
#include <gtest/gtest.h>

#include <filesystem>

#include "content/message_fields.h"
#include "filing/compose_from_store.h"
#include "store/db/message_rows.h"
#include "store/db_test_support.h"
#include "store/message_files.h"

namespace {

namespace db = tw::store::db;
using tw::content::ComposeRequest;

// Gives each test one account with an inbox and a sent folder. The base set-up runs first because
// the rows are added to the store it prepares.
class ComposeFromStore : public tw::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        account = add_account("me@example.test");
        inbox = add_folder(account, "INBOX", "inbox");
        sent = add_folder(account, "Sent", "sent");
    }

    // Takes the row's fields from the same raw text that is stored, so the row and the message
    // file agree, and returns the new row's id.
    std::int64_t store(std::int64_t folder, const std::string& raw) {
        db::NewMessage message;
        message.raw = raw;
        message.account_id = account;
        message.folder_id = folder;
        return db::insert_message(db(), data_dir(), message, tw::content::parse_message_fields(raw, 5));
    }

    std::int64_t account = 0, inbox = 0, sent = 0;
};

TEST_F(ComposeFromStore, RepliesToStoredMessages) {
    const std::int64_t received = store(inbox,
                                        "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: Plans\r\n"
                                        "Message-ID: <plans@example.test>\r\n\r\nSee you\r\n");
    const std::int64_t own = store(sent,
                                   "From: me@example.test\r\nTo: Bob <bob@example.test>\r\nSubject: Mine\r\n"
                                   "Message-ID: <mine@example.test>\r\n\r\nHi\r\n");
    const auto reply = tw::filing::prepare_compose(db(), data_dir(), {"reply", received, std::nullopt, std::nullopt});
    EXPECT_EQ(reply.account_id, account);
    EXPECT_EQ(reply.to, "Ann <ann@example.test>");
    EXPECT_EQ(reply.subject, "Re: Plans");
    // The Message-ID header is written with angle brackets, but the request carries the bare id.
    EXPECT_EQ(reply.in_reply_to, "plans@example.test");
    // The folder's role reaches the reply rules: a reply to one's own sent
    // mail goes to its recipients.
    const auto to_own = tw::filing::prepare_compose(db(), data_dir(), {"reply", own, std::nullopt, std::nullopt});
    EXPECT_EQ(to_own.to, "Bob <bob@example.test>");
}

TEST_F(ComposeFromStore, MissingPiecesGiveTheirTexts) {
    const std::int64_t gone_file = store(inbox, "From: a@example.test\r\nSubject: x\r\n\r\nx\r\n");
    // Only the file goes and the row stays, so the lookup by id still succeeds and the error has
    // to come from reading the message.
    tw::store::remove_message_file(data_dir(), account, gone_file);
    const std::int64_t orphan = store(inbox, "From: a@example.test\r\nSubject: y\r\n\r\ny\r\n");
    db::execute(db(), "PRAGMA foreign_keys = OFF", {});
    db::execute(db(), "UPDATE messages SET account_id = 999 WHERE id = ?1", {orphan});
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {424242, "That message is no longer available"},
        {gone_file, std::string(tw::store::message_missing_text)},
        {orphan, "Account not found"},
    };
    for (const auto& [id, text] : cases) {
        // The init-capture copies the structured binding into an ordinary variable, since not
        // every compiler lets a lambda capture a binding directly. The id is printed on failure to
        // tell the three cases apart.
        EXPECT_EQ(tw::test::error_of([&, id = id] {
                      tw::filing::prepare_compose(db(), data_dir(), {"reply", id, std::nullopt, std::nullopt});
                  }),
                  text)
            << id;
    }
}

}  // namespace
