// The mail actions end to end: acted here inside one committed transaction,
// then replayed by the next pass against the test Dovecot servers, which
// must show the same changes; a full pass afterwards finds nothing to undo.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/mail_actions.h"
#include "store/db/folders.h"
#include "store/db/transaction.h"
#include "sync/sync_fixture.h"

namespace {

namespace db = tw::store::db;
using tw::sync::SyncRequest;

const std::vector<std::string> profiles = {"dovecot_full", "dovecot_trimmed"};

std::string message(int n) {
    return tw::test::test_message("<a" + std::to_string(n) + "@example.test>", "a" + std::to_string(n));
}

std::string message_id(int n) { return "<a" + std::to_string(n) + "@example.test>"; }

class MailActionsReplay : public tw::test::SyncTest {};

TEST_F(MailActionsReplay, ServerTakesTheActionsOfOneTransaction) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        cached = {};
        tw::test::TestMailbox server(profile);
        for (int n = 1; n <= 6; ++n) server.save("INBOX", message(n));
        const auto account = add_server_account(server);
        pass(account, SyncRequest::Full);
        std::vector<std::int64_t> ids;
        for (std::uint32_t uid = 1; uid <= 6; ++uid) ids.push_back(message_id_of(account, "INBOX", uid));
        const auto keep = db::create_local_folder(db(), account, "Keep " + profile, std::nullopt);
        const auto local_only = store_local(account, keep.id, message(7));

        {
            db::Transaction transaction(db());
            tw::actions::MailChange change{db(), data_dir()};
            tw::actions::set_message_flag(db(), {ids[0]}, "flagged", true);
            tw::actions::set_message_flag(db(), {ids[0], ids[1]}, "seen", true);
            tw::actions::move_messages_to_role(change, {ids[1]}, "archive");
            tw::actions::move_messages_to_role(change, {ids[2]}, "trash");
            tw::actions::erase_messages(change, {ids[3]});
            tw::actions::move_messages_to_folder(change, {ids[4]}, keep.id);
            tw::actions::move_messages_to_folder(change, {local_only}, folder_id(account, "INBOX"));
            transaction.commit();
        }
        EXPECT_EQ(queued(), 7);
        EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
        EXPECT_EQ(queued(), 0);

        auto flags = server.flags("INBOX", 1);
        std::sort(flags.begin(), flags.end());
        EXPECT_EQ(flags, (std::vector<std::string>{"\\Flagged", "\\Seen"}));
        EXPECT_EQ(server.uids_with_message_id("Archive", message_id(2)).size(), 1U);
        EXPECT_EQ(server.uids_with_message_id("Trash", message_id(3)).size(), 1U);
        for (const std::string mailbox : {"INBOX", "Archive", "Trash"})
            EXPECT_TRUE(server.uids_with_message_id(mailbox, message_id(4)).empty()) << mailbox;
        EXPECT_TRUE(server.uids_with_message_id("INBOX", message_id(5)).empty());
        EXPECT_EQ(server.uids_with_message_id("INBOX", message_id(6)).size(), 1U);
        EXPECT_EQ(server.uids_with_message_id("INBOX", message_id(7)).size(), 1U);

        // A full pass agrees: every message where the actions put it.
        EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
        EXPECT_EQ(stored_uids(account, "INBOX").size(), 3U);  // 1, 6 and the uploaded 7
        EXPECT_EQ(stored_uids(account, "Archive").size(), 1U);
        EXPECT_EQ(stored_uids(account, "Trash").size(), 1U);
        EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder_id = " + std::to_string(keep.id)), 1);
        EXPECT_EQ(count("SELECT count(*) FROM messages WHERE uid IS NULL AND account_id = " + std::to_string(account) +
                        " AND folder_id <> " + std::to_string(keep.id)),
                  0);
    }
}

}  // namespace
