// Drafts saved twice and a sent copy filed, then replayed against the test
// Dovecot servers: the server ends with no draft left and one sent copy.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/compose/build_message.h"
#include "filing/sent_copy.h"
#include "filing/staged_files.h"
#include "filing/stored_drafts.h"
#include "store/db/accounts.h"
#include "store/db/transaction.h"
#include "sync/sync_fixture.h"

namespace {

namespace db = tw::store::db;
using tw::sync::SyncRequest;

// Adds to the sync fixture what a save or a send needs: a built message and a transaction that is
// committed before the next sync pass.
class FilingReplay : public tw::test::SyncTest {
protected:
    // The subject is the only part that varies between calls, so it tells the first draft, the
    // second draft and the sent message apart.
    tw::content::BuiltMessage built(const tw::records::Account& account, const std::string& subject) {
        tw::records::DraftInput draft;
        draft.account_id = account.id;
        draft.to = "Ann <ann@example.test>";
        draft.bcc = "hidden@example.test";
        draft.subject = subject;
        draft.html = "<p>Hello</p>";
        return tw::content::build_message(account, draft, tw::filing::staged_file_reader(data_dir()));
    }

    // Runs one save or send in its own committed transaction, as the commands do.
    template <class Step>
    auto committed(Step step) {
        // The step works inside this transaction and its result is held until after the commit. If
        // the step throws, the commit is not reached.
        db::Transaction transaction(db());
        tw::actions::MailChange change{db(), data_dir()};
        auto result = step(change);
        transaction.commit();
        return result;
    }
};

TEST_F(FilingReplay, DraftsAndTheSentCopyReachTheServer) {
    for (const std::string profile : {"dovecot_full", "dovecot_trimmed"}) {
        SCOPED_TRACE(profile);
        // The fixture object outlives one round of the loop, so this state is reset to keep the
        // first server's values out of the second round.
        cached = {};
        tw::test::TestMailbox server(profile);
        server.save("INBOX", tw::test::test_message("<asked@example.test>", "question"));
        const auto account_id = add_server_account(server);
        // The full pass has to come before the lookup of the question below, which finds the
        // stored row by folder and server UID 1.
        pass(account_id, SyncRequest::Full);
        const auto account = *db::get_account(db(), account_id);
        const auto asked = message_id_of(account_id, "INBOX", 1);

        const auto first = committed([&](tw::actions::MailChange& change) {
            return tw::filing::store_draft(change, account, {}, built(account, "first " + profile));
        });
        // Syncing here puts the first draft on the server before it is replaced. The second save
        // then has to remove a draft the server already holds, not just one in the local store.
        EXPECT_TRUE(pass(account_id, SyncRequest::Changes).empty());
        const auto second = committed([&](tw::actions::MailChange& change) {
            return tw::filing::store_draft(change, account, {.reply_to_id = asked, .draft_id = first},
                                           built(account, "second " + profile));
        });
        EXPECT_TRUE(pass(account_id, SyncRequest::Changes).empty());
        EXPECT_EQ(server.uids("Drafts").size(), 1U);
        EXPECT_EQ(stored_uids(account_id, "Drafts").size(), 1U);

        const auto message = built(account, "sent " + profile);
        const auto filing = committed([&](tw::actions::MailChange& change) {
            // The reference names the second draft, because the first was already replaced by it.
            // Filing must remove that draft and mark the question as answered.
            return tw::filing::file_sent_copy(change, account, {.reply_to_id = asked, .draft_id = second}, message);
        });
        EXPECT_TRUE(filing.complete());
        EXPECT_TRUE(pass(account_id, SyncRequest::Changes).empty());

        EXPECT_TRUE(server.uids("Drafts").empty());
        const auto sent = server.uids("Sent");
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(server.flags("Sent", sent[0]), std::vector<std::string>{"\\Seen"});
        EXPECT_EQ(server.flags("INBOX", 1), std::vector<std::string>{"\\Answered"});
        // An empty queue shows that the append, the deletion and the flag change were all carried
        // out, with nothing left for a later pass.
        EXPECT_EQ(queued(), 0);
        // The sent copy kept its row and got the server's UID.
        EXPECT_EQ(stored_uids(account_id, "Sent"), std::vector<std::int64_t>{sent[0]});
    }
}

}  // namespace
