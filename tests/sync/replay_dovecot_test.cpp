// The replay of queued changes against the test Dovecot, through a logging
// proxy that shows the commands as they went out and can cut the line.
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap/command.h"
#include "store/message_files.h"
#include "sync/replay.h"
#include "sync/sync_fixture.h"

namespace {

using tw::records::Op;
using tw::records::Target;
using tw::sync::SyncRequest;

const std::vector<std::string> profiles = {"dovecot_full", "dovecot_trimmed"};

class Replay : public tw::test::SyncTest {
protected:
    // A user on the profile, reached through a proxy, with `messages` in
    // INBOX (Message-IDs <m1@example.test> ...) and one full pass done.
    std::int64_t start(const std::string& profile, int messages) {
        server.emplace(profile);
        proxy.emplace(server->peer()["ports"]["imap"].get<std::uint16_t>());
        for (int n = 1; n <= messages; ++n) server->save("INBOX", message(n));
        const auto account = add_server_account(*server, &*proxy);
        pass(account, SyncRequest::Full);
        proxy->clear();
        clear_events();
        return account;
    }

    static std::string message(int n) {
        return tw::test::test_message("<m" + std::to_string(n) + "@example.test>", "m" + std::to_string(n));
    }

    std::vector<std::int64_t> tries() {
        return tw::store::db::query_list(db(), "SELECT tries FROM ops ORDER BY id", {}, tw::store::db::read_integer,
                                         tw::store::db::Caching::once);
    }

    // The error text of a pass that must fail.
    std::string failing_pass(std::int64_t account, SyncRequest request) {
        try {
            pass(account, request);
        } catch (const tw::Error& error) {
            cached = {};  // as the worker does after a failed pass
            return error.message();
        }
        return "";
    }

    std::optional<tw::test::TestMailbox> server;
    std::optional<tw::test::ImapProxy> proxy;
};

TEST_F(Replay, QueuedFlagsMovesDeletesAndAppendsReachTheServer) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        cached = {};
        const auto account = start(profile, 4);
        const std::string draft = tw::test::test_message("<draft@example.test>", "draft");
        const auto draft_id = store_local(account, folder_id(account, "Drafts"), draft);
        queue(account, Op{Op::Flags{"INBOX", {Target{1, std::nullopt}}, "\\Flagged", true}});
        queue(account, Op{Op::Flags{"INBOX", {Target{std::nullopt, "m2@example.test"}}, "\\Seen", true}});
        queue(account, Op{Op::Move{"INBOX", {Target{3, "m3@example.test"}}, "Archive"}});
        queue(account, Op{Op::Delete{"INBOX", {Target{4, "m4@example.test"}}}});
        queue(account, Op{Op::Append{"Drafts", draft_id, {"\\Draft", "\\Seen"}, false}});
        EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());

        EXPECT_EQ(queued(), 0);
        EXPECT_EQ(server->uids("INBOX"), (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(server->flags("INBOX", 1), std::vector<std::string>{"\\Flagged"});
        EXPECT_EQ(server->flags("INBOX", 2), std::vector<std::string>{"\\Seen"});
        EXPECT_EQ(server->uids_with_message_id("Archive", "<m3@example.test>").size(), 1U);
        const auto drafts = server->uids_with_message_id("Drafts", "<draft@example.test>");
        ASSERT_EQ(drafts.size(), 1U);
        EXPECT_EQ(server->flags("Drafts", drafts[0]), (std::vector<std::string>{"\\Seen", "\\Draft"}));

        const bool full = profile == "dovecot_full";
        EXPECT_EQ(proxy->count_starting_with("UID MOVE 3 \"Archive\""), full ? 1U : 0U);
        EXPECT_EQ(proxy->count_starting_with("UID COPY 3 \"Archive\""), full ? 0U : 1U);
        EXPECT_EQ(proxy->count_starting_with("UID STORE 4 +FLAGS.SILENT (\\Deleted)"), 1U);
        EXPECT_EQ(proxy->count_starting_with("UID EXPUNGE 4"), full ? 1U : 0U);
        EXPECT_EQ(proxy->count_starting_with("EXPUNGE"), full ? 0U : 2U);
        EXPECT_EQ(proxy->count_starting_with("UID SEARCH HEADER Message-ID \"m2@example.test\""), 1U);
        EXPECT_EQ(proxy->count_starting_with("APPEND \"Drafts\" (\\Draft \\Seen)"), 1U);
        // The touched folders were synchronised: the draft kept its row and
        // got the server's UID, the moved message came down into Archive.
        EXPECT_EQ(stored_uids(account, "Drafts"), std::vector<std::int64_t>{drafts[0]});
        EXPECT_EQ(stored_uids(account, "Archive").size(), 1U);
    }
}

TEST_F(Replay, AThousandTargetsGoOutInChunksOfFourHundred) {
    for (const auto& profile : profiles) {
        SCOPED_TRACE(profile);
        cached = {};
        const auto account = start(profile, 2);
        std::vector<Target> targets;
        for (std::uint32_t uid = 1; uid <= 1000; ++uid) targets.push_back(Target{uid, std::nullopt});
        queue(account, Op{Op::Move{"INBOX", targets, "Archive"}});
        EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
        EXPECT_TRUE(server->uids("INBOX").empty());
        EXPECT_EQ(server->uids("Archive").size(), 2U);

        std::vector<std::string> sent;
        for (const auto& line : proxy->commands())
            for (const std::string kind : {"UID MOVE ", "UID COPY ", "UID STORE ", "UID EXPUNGE ", "EXPUNGE"})
                if (line.rfind(kind, 0) == 0) sent.push_back(kind + std::to_string(std::count(line.begin(), line.end(), ',') + 1));
        const std::vector<std::string> expected =
            profile == "dovecot_full"
                ? std::vector<std::string>{"UID MOVE 400", "UID MOVE 400", "UID MOVE 200"}
                : std::vector<std::string>{"UID COPY 400",  "UID STORE 400", "EXPUNGE1", "UID COPY 400",
                                           "UID STORE 400", "EXPUNGE1",      "UID COPY 200", "UID STORE 200",
                                           "EXPUNGE1"};
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(Replay, ARefusedChangeIsDroppedShownAndItsFoldersSynchronisedAgain) {
    const auto account = start("dovecot_full", 2);
    // The local half of a move to a folder the server no longer has: the row
    // sits in the destination without UID.
    const auto nowhere = add_folder(account, "Nowhere");
    const auto moved = message_id_of(account, "INBOX", 1);
    tw::store::db::execute(db(), "UPDATE messages SET folder_id = ?1, uid = NULL WHERE id = ?2", {nowhere, moved});
    queue(account, Op{Op::Move{"INBOX", {Target{1, "m1@example.test"}}, "Nowhere"}});

    testing::internal::CaptureStderr();
    const auto problems = pass(account, SyncRequest::Changes);
    const std::string stderr_text = testing::internal::GetCapturedStderr();

    EXPECT_EQ(queued(), 0);
    EXPECT_NE(stderr_text.find("[tanglewick] dropping change the server refused: "), std::string::npos) << stderr_text;
    EXPECT_NE(stderr_text.find(R"(({"kind":"Move","folder":"INBOX")"), std::string::npos) << stderr_text;
    ASSERT_EQ(problems.size(), 2U);
    EXPECT_EQ(problems[0].rfind("A change was not made on the server: ", 0), 0U) << problems[0];
    EXPECT_EQ(problems[1].rfind("Nowhere: ", 0), 0U) << problems[1];
    const auto status = context.status->get(account);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["state"], "error");
    EXPECT_EQ((*status)["text"], problems[0] + " (and 1 more)");
    // The message is back where the server has it, with its UID, once.
    EXPECT_EQ(stored_uids(account, "INBOX"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(message_id_of(account, "INBOX", 1), moved);
    EXPECT_TRUE(stored_uids(account, "Nowhere").empty());
    EXPECT_EQ(server->uids("INBOX"), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(Replay, ACutConnectionCountsATryAndStopsTheQueue) {
    const auto account = start("dovecot_full", 2);
    server->create("Cut");
    queue(account, Op{Op::Flags{"INBOX", {Target{1, std::nullopt}}, "\\Flagged", true}});
    queue(account, Op{Op::Flags{"Cut", {Target{1, std::nullopt}}, "\\Seen", true}});
    queue(account, Op{Op::Flags{"INBOX", {Target{2, std::nullopt}}, "\\Flagged", true}});
    proxy->cut_after("SELECT \"Cut\"", 0);
    EXPECT_FALSE(failing_pass(account, SyncRequest::Changes).empty());
    EXPECT_EQ(tries(), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(server->flags("INBOX", 1), std::vector<std::string>{"\\Flagged"});
    EXPECT_TRUE(server->flags("INBOX", 2).empty());

    // At its ninth failure the change is given up. The broken line still
    // ends the pass, so the next change is not charged a try for it.
    tw::store::db::execute(db(), "UPDATE ops SET tries = 8 WHERE tries = 1", {});
    proxy->cut_after("SELECT \"Cut\"", 0);
    testing::internal::CaptureStderr();
    const std::string error = failing_pass(account, SyncRequest::Changes);
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error.empty());
    EXPECT_NE(stderr_text.find("[tanglewick] dropping change the server refused: "), std::string::npos);
    EXPECT_EQ(tries(), std::vector<std::int64_t>{0});
    EXPECT_TRUE(server->flags("INBOX", 2).empty());

    const auto problems = pass(account, SyncRequest::Changes);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(server->flags("INBOX", 2), std::vector<std::string>{"\\Flagged"});
}

TEST_F(Replay, RepeatedCopyAndAppendLeaveNoSecondCopy) {
    const auto account = start("dovecot_trimmed", 1);
    // An earlier attempt copied m1 to Archive, then the line broke before
    // the source was expunged.
    server->save("Archive", message(1));
    queue(account, Op{Op::Move{"INBOX", {Target{1, "m1@example.test"}}, "Archive"}});
    // An earlier upload reached the server but its answer was lost.
    const std::string draft = tw::test::test_message("<draft@example.test>", "draft");
    const auto draft_id = store_local(account, folder_id(account, "Drafts"), draft);
    server->save("Drafts", draft);
    queue(account, Op{Op::Append{"Drafts", draft_id, {"\\Draft"}, false}});
    tw::store::db::execute(db(), "UPDATE ops SET tries = 1", {});

    EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
    EXPECT_EQ(server->uids_with_message_id("Archive", "<m1@example.test>").size(), 1U);
    EXPECT_TRUE(server->uids("INBOX").empty());
    EXPECT_EQ(server->uids("Drafts").size(), 1U);
    EXPECT_EQ(proxy->count_starting_with("UID COPY"), 0U);
    EXPECT_EQ(proxy->count_starting_with("APPEND"), 0U);
    EXPECT_EQ(count("SELECT count(*) FROM messages WHERE message_id = 'draft@example.test'"), 1);
}

TEST_F(Replay, SearchesByTheCleanedMessageIdAndSkipsUnreadablePayloads) {
    const auto account = start("dovecot_full", 1);
    tw::store::db::execute(db(), "INSERT INTO ops(account_id, payload) VALUES(?1, ?2)",
                           {account, R"({"kind":"Unknown","folder":"INBOX"})"});
    queue(account, Op{Op::Flags{"INBOX", {Target{std::nullopt, "m\"1@example.test"}}, "\\Answered", false}});
    queue(account, Op{Op::Flags{"INBOX", {Target{std::nullopt, "m1@example.test"}}, "$Important", true}});
    EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
    EXPECT_EQ(queued(), 0);
    const std::vector<std::string> expected = {
        "SELECT \"INBOX\"",
        "UID SEARCH HEADER Message-ID \"m1@example.test\"",
        "UID STORE 1 -FLAGS.SILENT (\\Answered)",
        "SELECT \"INBOX\"",
        "UID SEARCH HEADER Message-ID \"m1@example.test\"",
        "UID STORE 1 +FLAGS.SILENT ($Important)",
    };
    EXPECT_EQ(proxy->commands(), expected);
    EXPECT_EQ(server->flags("INBOX", 1), std::vector<std::string>{"$Important"});
}

TEST_F(Replay, AnEmptyQueueSendsNothing) {
    const auto account = start("dovecot_full", 1);
    const auto outcome = tw::sync::replay_ops(context, db(), *cached.session, cached.caps, account);
    EXPECT_TRUE(outcome.touched.empty());
    EXPECT_TRUE(proxy->commands().empty());
}

TEST_F(Replay, AppendsDropTheirLocalCopyOnlyWhenAskedAndSkipDeletedMessages) {
    const auto account = start("dovecot_full", 0);
    const auto drafts = folder_id(account, "Drafts");
    const std::string no_id = "From: a@example.test\r\nSubject: no id\r\n\r\nbody\r\n";
    const auto dropped = store_local(account, drafts, no_id);
    const auto gone = store_local(account, drafts, tw::test::test_message("<gone@example.test>", "gone"));
    tw::store::db::execute(db(), "DELETE FROM messages WHERE id = ?1", {gone});
    tw::store::remove_message_file(data_dir(), account, gone);
    queue(account, Op{Op::Append{"Drafts", dropped, {}, true}});
    queue(account, Op{Op::Append{"Drafts", gone, {}, false}});

    const auto outcome = tw::sync::replay_ops(context, db(), *cached.session, cached.caps, account);
    EXPECT_EQ(outcome.touched, std::set<std::string>{"Drafts"});
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), account, dropped)));
    EXPECT_EQ(payloads("mail-changed").size(), 1U);
    EXPECT_EQ(proxy->count_starting_with("APPEND"), 1U);
    EXPECT_EQ(server->uids("Drafts").size(), 1U);
}

TEST_F(Replay, AChangeQueuedDuringALongDownloadGoesOutBetweenBatches) {
    const auto account = start("dovecot_full", 0);
    for (int n = 1; n <= 35; ++n) server->save("Archive", message(n));
    bool queued_once = false;
    context.emit = [&](const std::string& name, const nlohmann::ordered_json& payload) {
        if (name == "sync-status" && payload["text"] == "Archive 0/35" && !queued_once) {
            queued_once = true;
            queue(account, Op{Op::Flags{"Archive", {Target{1, std::nullopt}}, "\\Flagged", true}});
        }
    };
    EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
    EXPECT_EQ(server->flags("Archive", 1), std::vector<std::string>{"\\Flagged"});
    std::vector<std::string> order;
    for (const auto& line : proxy->commands())
        if (line.find("BODY.PEEK[]") != std::string::npos || line.rfind("UID STORE", 0) == 0) order.push_back(line);
    ASSERT_EQ(order.size(), 3U);
    EXPECT_EQ(order[1], "UID STORE 1 +FLAGS.SILENT (\\Flagged)");
    EXPECT_EQ(stored_uids(account, "Archive").size(), 35U);
}

TEST_F(Replay, ADownloadCutMidBatchResumesWithoutLossOrDuplicates) {
    const auto account = start("dovecot_trimmed", 0);
    for (int n = 1; n <= 35; ++n)
        server->save("INBOX", tw::test::test_message("<d" + std::to_string(n) + "@example.test>", "d", 5000));
    proxy->cut_after("UID FETCH 31,32,33,34,35 (UID FLAGS INTERNALDATE BODY.PEEK[])", 12000);
    EXPECT_FALSE(failing_pass(account, SyncRequest::Inbox).empty());
    EXPECT_EQ(stored_uids(account, "INBOX").size(), 30U) << "the first batch stays, the cut one is rolled back";
    EXPECT_TRUE(pass(account, SyncRequest::Inbox).empty());
    const auto uids = stored_uids(account, "INBOX");
    ASSERT_EQ(uids.size(), 35U);
    EXPECT_EQ(count("SELECT count(DISTINCT uid) FROM messages"), 35);
    EXPECT_EQ(count("SELECT count(DISTINCT message_id) FROM messages"), 35);
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 35);
}

TEST_F(Replay, ADownloadCutInsideAGroupOfBatchesKeepsTheBatchesThatArrived) {
    const auto account = start("dovecot_trimmed", 0);
    for (int n = 1; n <= 95; ++n)
        server->save("INBOX", tw::test::test_message("<g" + std::to_string(n) + "@example.test>", "g", 5000));
    // Batches of 30, 30, 30 and 5: the first is stored alone, the others
    // together; the third is cut while it arrives.
    std::vector<std::uint32_t> third(30);
    std::iota(third.begin(), third.end(), 61U);
    proxy->cut_after("UID FETCH " + tw::imap::uid_set(third) + " (UID FLAGS INTERNALDATE BODY.PEEK[])", 12000);
    EXPECT_FALSE(failing_pass(account, SyncRequest::Inbox).empty());
    EXPECT_EQ(stored_uids(account, "INBOX").size(), 60U);
    EXPECT_TRUE(pass(account, SyncRequest::Inbox).empty());
    EXPECT_EQ(stored_uids(account, "INBOX").size(), 95U);
    EXPECT_EQ(count("SELECT count(DISTINCT message_id) FROM messages"), 95);
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 95);
}

}  // namespace
