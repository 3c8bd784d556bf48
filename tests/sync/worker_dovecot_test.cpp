// The account workers and their IDLE watchers against the test Dovecot,
// with short waits: new mail through IDLE, full passes while IDLE runs,
// one worker per account, stopping, and recovery after a cut connection.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/sync_fixture.h"
#include "sync/sync_manager.h"
#include "sync/thread_watch.h"

namespace {

using namespace std::chrono_literals;
using tw::sync::SyncRequest;

using tw::test::await_threads_end;
using tw::test::eventually;
using tw::test::threads_named;

class Workers : public tw::test::SyncTest {
protected:
    void TearDown() override {
        if (manager) {
            for (const auto id : started) manager->stop_sync_worker(id);
            // A watcher notices the stop when its IDLE ends; new mail ends it now.
            for (const auto& [id, mailbox] : woken_by) mailbox->save("INBOX", tw::test::test_message("<wake@x>", "wake"));
            manager->await_stopped_workers();
            // The last sender of the indexer's wake channel goes with the manager.
            manager.reset();
            await_threads_end([] { return threads_named("tg-indexer") == 0; }, "the attachment indexer did not end");
        }
        SyncTest::TearDown();
    }

    static std::string sync_name(std::int64_t id) { return "tg-sync-" + std::to_string(id); }
    static std::string idle_name(std::int64_t id) { return "tg-idle-" + std::to_string(id); }

    tw::sync::WorkerSettings short_waits(std::chrono::milliseconds full_interval) {
        tw::sync::WorkerSettings settings;
        settings.after_failure = 300ms;
        settings.full_interval_idle = full_interval;
        settings.full_interval = full_interval;
        settings.idle_wait = 30s;
        settings.watcher_retry_step = 50ms;
        settings.watcher_retry_steps = 4;
        settings.connect = options;
        return settings;
    }

    void start(const tw::sync::WorkerSettings& settings, std::int64_t account, const tw::test::TestMailbox& mailbox) {
        if (!manager) manager = tw::sync::sync_manager_new(context, settings);
        started.push_back(account);
        woken_by.emplace_back(account, &mailbox);
        manager->start_sync_worker(account);
    }

    std::string state_of(std::int64_t account) {
        const auto status = context.status->get(account);
        return status ? (*status)["state"].get<std::string>() : "";
    }

    bool reaches_idle(std::int64_t account) {
        return eventually([&] { return state_of(account) == "idle"; });
    }

    std::int64_t messages_in(std::int64_t account, const std::string& path) {
        return count("SELECT count(*) FROM messages m JOIN folders f ON f.id = m.folder_id WHERE f.account_id = " +
                     std::to_string(account) + " AND f.path = '" + path + "'");
    }

    // Kept until the threads have ended: the teardown wakes watchers through them.
    tw::test::TestMailbox& new_mailbox(const std::string& profile) {
        mailboxes.push_back(std::make_unique<tw::test::TestMailbox>(profile));
        return *mailboxes.back();
    }

    std::vector<std::unique_ptr<tw::test::TestMailbox>> mailboxes;
    std::shared_ptr<tw::sync::SyncManager> manager;
    std::vector<std::int64_t> started;
    std::vector<std::pair<std::int64_t, const tw::test::TestMailbox*>> woken_by;
};

TEST_F(Workers, NewInboxMailArrivesThroughIdleWithinSeconds) {
    auto& server = new_mailbox("dovecot_full");
    const auto account = add_server_account(server);
    // Neither the timer nor the watcher's own time-out could bring it in time.
    auto settings = short_waits(600s);
    settings.idle_wait = 300s;
    start(settings, account, server);
    // The first pass, then the inbox pass the watcher asks for once it has
    // the inbox open; after that only IDLE can bring news.
    ASSERT_TRUE(eventually([&] {
        int idle = 0;
        for (const auto& status : payloads("sync-status")) idle += status["state"] == "idle" ? 1 : 0;
        return idle >= 2;
    }));
    EXPECT_EQ(threads_named(idle_name(account)), 1);
    server.save("INBOX", tw::test::test_message("<idle-1@x>", "through idle"));
    EXPECT_TRUE(eventually([&] { return !payloads("new-mail").empty(); }, 10s));
    EXPECT_EQ(messages_in(account, "INBOX"), 1);
}

TEST_F(Workers, OtherFoldersStillArriveAtTheNextFullPass) {
    struct Case {
        const char* profile;
        int watchers;  // the trimmed server offers no IDLE
    };
    for (const Case c : {Case{"dovecot_full", 1}, Case{"dovecot_trimmed", 0}}) {
        SCOPED_TRACE(c.profile);
        auto& server = new_mailbox(c.profile);
        server.create("Other");
        const auto account = add_server_account(server);
        auto settings = short_waits(1500ms);
        // With IDLE the inbox requests come far more often than full passes.
        settings.idle_wait = 200ms;
        manager.reset();
        start(settings, account, server);
        ASSERT_TRUE(reaches_idle(account));
        EXPECT_TRUE(eventually([&] { return threads_named(idle_name(account)) == c.watchers; }, 5s));
        server.save("Other", tw::test::test_message("<other-1@x>", "elsewhere"));
        EXPECT_TRUE(eventually([&] { return messages_in(account, "Other") == 1; }, 20s));
        manager->stop_sync_worker(account);
        EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 0 && threads_named(idle_name(account)) == 0; }));
    }
}

TEST_F(Workers, SavingAnAccountLeavesExactlyOneWorker) {
    auto& server = new_mailbox("dovecot_full");
    const auto account = add_server_account(server);
    auto settings = short_waits(600s);
    settings.idle_wait = 300ms;
    start(settings, account, server);
    manager->start_sync_worker(account);
    manager->start_sync_worker(account);
    EXPECT_EQ(manager->worker_accounts(), std::vector<std::int64_t>{account});
    ASSERT_TRUE(reaches_idle(account));
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 1; }));
    manager->wake_sync_worker(account, SyncRequest::Full);
    server.save("INBOX", tw::test::test_message("<one@x>", "once"));
    EXPECT_TRUE(eventually([&] { return messages_in(account, "INBOX") == 1; }));
    // A replaced worker's thread names itself only once it first runs, so on
    // a busy machine it can show up late, just before it sees it must stop.
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 1; }));
}

TEST_F(Workers, DeletingAnAccountEndsWorkerAndWatcherAndLeavesNoStatus) {
    auto& server = new_mailbox("dovecot_full");
    const auto account = add_server_account(server);
    auto settings = short_waits(600s);
    settings.idle_wait = 300ms;
    start(settings, account, server);
    ASSERT_TRUE(reaches_idle(account));
    ASSERT_TRUE(eventually([&] { return threads_named(idle_name(account)) == 1; }));
    // The deletion lands while a pass may be running.
    manager->wake_sync_worker(account, SyncRequest::Full);
    manager->stop_sync_worker(account);
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 0 && threads_named(idle_name(account)) == 0; }));
    EXPECT_FALSE(context.status->get(account).has_value());
    EXPECT_TRUE(manager->worker_accounts().empty());
    manager->wake_sync_worker(account, SyncRequest::Full);  // nobody listens: nothing happens
}

TEST_F(Workers, AwaitingStoppedWorkersReturnsOnceWorkerAndWatcherHaveEnded) {
    auto& server = new_mailbox("dovecot_full");
    const auto account = add_server_account(server);
    start(short_waits(600s), account, server);
    ASSERT_TRUE(reaches_idle(account));
    ASSERT_TRUE(eventually([&] { return threads_named(idle_name(account)) == 1; }));
    // The watcher sits in a long IDLE, which the stop ends.
    manager->stop_sync_worker(account);
    manager->await_stopped_workers();
    EXPECT_EQ(threads_named(sync_name(account)), 0);
    EXPECT_EQ(threads_named(idle_name(account)), 0);
}

// The manager goes with the program: every thread it started ends before its
// destructor returns, a watcher in the middle of a long IDLE included, so
// that nothing of them outlives the program.
TEST_F(Workers, TheManagerEndsEveryThreadItStartedBeforeItGoes) {
    auto& server = new_mailbox("dovecot_full");
    const auto account = add_server_account(server);
    auto settings = short_waits(600s);
    settings.idle_wait = 600s;
    start(settings, account, server);
    manager->start_indexer();
    ASSERT_TRUE(reaches_idle(account));
    ASSERT_TRUE(eventually([&] { return threads_named(idle_name(account)) == 1; }));
    manager.reset();
    EXPECT_EQ(threads_named(sync_name(account)), 0);
    EXPECT_EQ(threads_named(idle_name(account)), 0);
    EXPECT_EQ(threads_named("tg-indexer"), 0);
}

TEST_F(Workers, CutConnectionShowsErrorThenRecovers) {
    auto& server = new_mailbox("dovecot_full");
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    server.save("INBOX", tw::test::test_message("<cut-1@x>", "one"));
    proxy.cut_after("UID FETCH", 0);
    const auto account = add_server_account(server, &proxy);
    start(short_waits(600s), account, server);
    EXPECT_TRUE(eventually([&] {
        for (const auto& status : payloads("sync-status"))
            if (status["state"] == "error") return true;
        return false;
    }));
    ASSERT_TRUE(reaches_idle(account));
    EXPECT_EQ(messages_in(account, "INBOX"), 1);
    // The threads go before the proxy they talk through.
    manager->stop_sync_worker(account);
    server.save("INBOX", tw::test::test_message("<wake@x>", "wake"));
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 0 && threads_named(idle_name(account)) == 0; }));
}

TEST_F(Workers, AStaleSessionIsReplacedAtOnceWithoutAnError) {
    auto& server = new_mailbox("dovecot_full");
    server.create("Other");
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    const auto account = add_server_account(server, &proxy);
    auto settings = short_waits(600s);
    // Only the immediate second try can bring the mail this soon.
    settings.after_failure = 600s;
    start(settings, account, server);
    ASSERT_TRUE(reaches_idle(account));
    const auto logins = proxy.count_starting_with("LOGIN");
    clear_events();

    // The kept session dies under the next pass's first folder listing.
    proxy.cut_after("LIST", 0);
    server.save("Other", tw::test::test_message("<stale-1@x>", "elsewhere"));
    manager->wake_sync_worker(account, SyncRequest::Full);
    EXPECT_TRUE(eventually([&] { return messages_in(account, "Other") == 1; }, 20s));
    EXPECT_TRUE(reaches_idle(account));
    EXPECT_GT(proxy.count_starting_with("LOGIN"), logins);
    for (const auto& status : payloads("sync-status")) EXPECT_NE(status["state"], "error") << status.dump();

    manager->stop_sync_worker(account);
    server.save("INBOX", tw::test::test_message("<wake@x>", "wake"));
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 0 && threads_named(idle_name(account)) == 0; }));
}

TEST_F(Workers, AfterAFailedFirstPassAnyRequestBringsAFullPass) {
    auto& server = new_mailbox("dovecot_full");
    server.create("Other");
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    const auto account = add_server_account(server, &proxy);
    // Folders known from an earlier run, as after a restart.
    ASSERT_TRUE(pass(account, SyncRequest::Full).empty());
    cached.session.reset();
    server.save("Other", tw::test::test_message("<first-1@x>", "elsewhere"));
    proxy.cut_after("LOGIN", 0);
    auto settings = short_waits(600s);
    settings.after_failure = 600s;
    start(settings, account, server);
    ASSERT_TRUE(eventually([&] { return state_of(account) == "error"; }));

    // Until a pass has succeeded every pass is full, whatever was asked:
    // it lists the folders before it selects any.
    proxy.clear();
    manager->wake_sync_worker(account, SyncRequest::Inbox);
    EXPECT_TRUE(eventually([&] { return messages_in(account, "Other") == 1; }, 20s));
    EXPECT_TRUE(reaches_idle(account));
    const auto commands = proxy.commands();
    const auto first_of = [&](const std::string& prefix) {
        return std::find_if(commands.begin(), commands.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(first_of("LIST"), first_of("SELECT"));

    manager->stop_sync_worker(account);
    server.save("INBOX", tw::test::test_message("<wake@x>", "wake"));
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(account)) == 0 && threads_named(idle_name(account)) == 0; }));
}

TEST_F(Workers, UnreadableDatabaseEndsTheWorkerWithItsReason) {
    context.db_path = data_dir() / "missing-folder" / "tanglewick.db";
    tw::sync::WorkerSettings settings;
    manager = tw::sync::sync_manager_new(context, settings);
    started.push_back(77);
    manager->start_sync_worker(77);
    ASSERT_TRUE(eventually([&] { return state_of(77) == "error"; }));
    EXPECT_EQ((*context.status->get(77))["text"].get<std::string>().rfind("database: ", 0), 0u);
    EXPECT_TRUE(eventually([&] { return threads_named(sync_name(77)) == 0; }));
}

TEST_F(Workers, StartingAllGivesEveryStoredAccountAWorker) {
    const auto first = add_account("first@example.test");
    const auto second = add_account("second@example.test");
    // Archived accounts get workers too; their passes touch no server.
    tw::store::db::execute(db(), "UPDATE accounts SET archive = 1", {});
    manager = tw::sync::sync_manager_new(context, short_waits(600s));
    started = {first, second};
    tw::sync::start_sync_workers(*manager);
    EXPECT_EQ(manager->worker_accounts(), (std::vector<std::int64_t>{first, second}));
    EXPECT_TRUE(reaches_idle(first));
    EXPECT_TRUE(reaches_idle(second));
    EXPECT_EQ(threads_named(sync_name(first)), 1);
    EXPECT_TRUE(eventually([] { return threads_named("tg-indexer") == 1; }));
    manager->stop_sync_worker(first);
    EXPECT_FALSE(context.status->get(first).has_value());
    EXPECT_EQ(manager->worker_accounts(), std::vector<std::int64_t>{second});
}

}  // namespace
