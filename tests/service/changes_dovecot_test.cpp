// The message changes against the test Dovecot servers: each change is made
// here at once with its queued change and "mail-changed", and the next pass
// brings the server into the same state.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/message_changes.h"
#include "service/service_fixture.h"
#include "store/db/ops_queue.h"
#include "sync/thread_watch.h"

namespace tw::service {
namespace {

using sync::SyncRequest;

// Each test runs against a fresh mailbox of the profile named by the parameter. SetUp leaves m1 to
// m4 in the server's INBOX and mirrored here, and the tests then change the local side, look at
// the queue and the events, and run a pass by hand before they look at the server.
class Changes : public tw::test::ServiceTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        server.emplace(GetParam());
        // The four messages must be on the server before the full pass, which is what gives them
        // rows here.
        for (int n = 1; n <= 4; ++n) server->save("INBOX", message(n));
        account = add_server_account(*server);
        pass(account, SyncRequest::Full);
        const auto uids = server->uids("INBOX");
        // The order follows the server's UIDs, so ids[0] is m1 and ids[3] is m4; the tests look
        // for messages on the server by that pairing.
        for (const auto uid : uids) ids.push_back(message_id_of(account, "INBOX", uid));
        clear_events();
    }

    void TearDown() override {
        if (state_ && state_->sync->worker_accounts().size() > 0) {
            // The stop is requested before the new mail is saved: mail that ended the IDLE earlier
            // would let the worker go back to waiting with no stop to notice.
            state_->sync->stop_sync_worker(account);
            // A watcher notices the stop when its IDLE ends; new mail ends it now.
            server->save("INBOX", message(99));
            state_->sync->await_stopped_workers();
        }
        ServiceTest::TearDown();
    }

    // A pass on a session of that account's own (the slot holds one session).
    void own_session(std::int64_t account_id, SyncRequest request) {
        cached.session.reset();
        pass(account_id, request);
    }

    static std::string message(int n) {
        return tw::test::test_message("<m" + std::to_string(n) + "@example.test>", "m" + std::to_string(n));
    }

    bool has_flag(const std::string& mailbox, const std::string& message_id, const std::string& flag) {
        const auto uids = server->uids_with_message_id(mailbox, message_id);
        // A missing message and a duplicated one both give false, so a true result also proves
        // that the mailbox holds exactly one copy.
        if (uids.size() != 1) return false;
        const auto flags = server->flags(mailbox, uids[0]);
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }

    std::size_t on_server(const std::string& mailbox, const std::string& message_id) {
        return server->uids_with_message_id(mailbox, message_id).size();
    }

    std::vector<std::string> queued_kinds() {
        std::vector<std::string> kinds;
        for (const auto& change : store::db::query_readable_ops(db(), account)) {
            const std::string text = records::serialize_op(change.op);
            // Cuts the text at its first comma, which works because the kind is written first:
            // {"kind":"Flags",... becomes {"kind":"Flags" with the opening brace kept and no
            // closing one.
            kinds.push_back(text.substr(0, text.find(',')));
        }
        return kinds;
    }

    std::string accounts_payload() {
        return "{\"account_id\":null,\"accounts\":[" + std::to_string(account) + "]}";
    }

    std::optional<tw::test::TestMailbox> server;
    std::int64_t account = 0;
    std::vector<std::int64_t> ids;
};

// Covers flags on one and on two messages, a move by folder id and moves by role, then deletion
// from the trash.
TEST_P(Changes, EachChangeIsQueuedAnnouncedAndThenOnTheServer) {
    set_flag(state(), std::nullopt, {ids[0]}, "seen", true);
    set_flag(state(), std::nullopt, {ids[0], ids[1]}, "flagged", true);
    // m2 was flagged just before and is moved while that flag is still queued, so the pass has to
    // bring both to the server; the flag is looked for in Archive below.
    move_messages(state(), std::nullopt, {ids[1]}, folder_id(account, "Archive"));
    move_to_role(state(), std::nullopt, {ids[2]}, "junk");
    move_to_role(state(), std::nullopt, {ids[3]}, "trash");
    EXPECT_EQ(queued_kinds(), (std::vector<std::string>{"{\"kind\":\"Flags\"", "{\"kind\":\"Flags\"",
                                                        "{\"kind\":\"Move\"", "{\"kind\":\"Move\"",
                                                        "{\"kind\":\"Move\""}));
    const std::string one = accounts_payload();
    // Five calls give five announcements; the call that flags two messages still counts once.
    EXPECT_EQ(mail_changed_payloads(), one + one + one + one + one);
    EXPECT_EQ(folder_of(ids[1]), folder_id(account, "Archive")) << "changed here at once";

    pass(account, SyncRequest::Changes);
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(has_flag("INBOX", "m1@example.test", "\\Seen"));
    EXPECT_TRUE(has_flag("INBOX", "m1@example.test", "\\Flagged"));
    EXPECT_TRUE(has_flag("Archive", "m2@example.test", "\\Flagged"));
    EXPECT_EQ(on_server("Junk", "m3@example.test"), 1u);
    EXPECT_EQ(on_server("Trash", "m4@example.test"), 1u);
    // Four messages less the three that were moved leaves m1.
    EXPECT_EQ(server->uids("INBOX").size(), 1u);

    // In the trash already: deleted for good.
    pass(account, SyncRequest::Full);
    // The id is looked up again from the server's UID after the full pass, so the test does not
    // depend on ids[3] still naming the moved message.
    const auto in_trash = message_id_of(account, "Trash", server->uids("Trash").front());
    clear_events();
    move_to_role(state(), std::nullopt, {in_trash}, "trash");
    // The same call that queued a Move from the INBOX queues a Delete when the message already
    // lies in the trash.
    EXPECT_EQ(queued_kinds(), (std::vector<std::string>{"{\"kind\":\"Delete\""}));
    EXPECT_EQ(mail_changed_payloads(), one);
    pass(account, SyncRequest::Changes);
    EXPECT_TRUE(server->uids("Trash").empty());
}

TEST_P(Changes, RefusedChangesQueueAndAnnounceNothing) {
    EXPECT_EQ(tw::test::error_of([&] { set_flag(state(), std::nullopt, {ids[0]}, "deleted", true); }),
              "unknown flag deleted");
    EXPECT_EQ(tw::test::error_of([&] { move_to_role(state(), std::nullopt, {ids[0]}, "inbox"); }), "Unknown folder");
    EXPECT_EQ(tw::test::error_of([&] { move_messages(state(), std::nullopt, {ids[0]}, 999999); }),
              "That folder no longer exists");
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(events.empty());
    // An empty list is a change of nothing, announced all the same.
    set_flag(state(), std::nullopt, {}, "seen", true);
    // The single payload also shows that the three refused calls before it announced nothing.
    EXPECT_EQ(mail_changed_payloads(), "{\"account_id\":null,\"accounts\":[]}");
}

TEST_P(Changes, MovingToAnotherAccountCopiesThereAndDeletesHere) {
    tw::test::TestMailbox other_server(GetParam());
    const auto other = add_server_account(other_server);
    // The full pass gives the second account its folder rows; folder_id needs the INBOX row for
    // the move below.
    own_session(other, SyncRequest::Full);
    clear_events();
    move_messages(state(), std::nullopt, {ids[0]}, folder_id(other, "INBOX"));
    const auto payload = payloads("mail-changed").at(0);
    // Both the account that loses the message and the one that gains it are named in one
    // announcement.
    EXPECT_EQ(payload["accounts"].size(), 2u) << payload.dump();
    // The work is split over two accounts, so both need a pass before either server is checked.
    own_session(account, SyncRequest::Changes);
    own_session(other, SyncRequest::Changes);
    EXPECT_EQ(on_server("INBOX", "m1@example.test"), 0u);
    EXPECT_EQ(other_server.uids_with_message_id("INBOX", "m1@example.test").size(), 1u);
}

TEST_P(Changes, TheChangeWakesTheAccountsWorker) {
    state().sync->start_sync_worker(account);
    // Waiting for the idle state matters: a change made during the worker's opening pass could
    // reach the server without any wake-up. The status may be empty until the worker has reported,
    // hence the check before it is read.
    ASSERT_TRUE(tw::test::eventually([&] {
        const auto status = context.status->get(account);
        return status && (*status)["state"] == "idle";
    }));
    set_flag(state(), std::nullopt, {ids[2]}, "flagged", true);
    // Without the wake-up the worker would next look after minutes.
    EXPECT_TRUE(tw::test::eventually([&] { return has_flag("INBOX", "m3@example.test", "\\Flagged"); }));
}

// The last argument names the two runs "full" and "trimmed". Any other value would also become
// "trimmed", and GoogleTest refuses duplicate names, so a third profile needs a name of its own
// here.
INSTANTIATE_TEST_SUITE_P(Profiles, Changes, ::testing::Values("dovecot_full", "dovecot_trimmed"),
                         [](const auto& param_info) { return param_info.param == "dovecot_full" ? "full" : "trimmed"; });

}  // namespace
}  // namespace tw::service
