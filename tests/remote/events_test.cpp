// The event stream of the running client's routes, read over TLS by
// Python's client (events_wire.py): each session sees only the events of
// its own accounts as the program emits them, a stream not read gets one
// catch-up frame in place of the events it lost, and a stream ends with its
// session or the server, even while its write waits for the viewer.
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "remote/remote_lifecycle.h"
#include "remote_program.h"
#include "service/change_notices.h"
#include "service/service_fixture.h"
#include "store/secret_entries.h"
#include "sync/sync_context.h"
#include "talking_script.h"

namespace tw::remote {
namespace {

using namespace std::chrono_literals;

class EventStreamTest : public test::TwoAccountsTest {
protected:
    void SetUp() override {
        TwoAccountsTest::SetUp();
        // The program's emitters reach the hub through the sync context.
        context.emit = [events = program_.events](const std::string& name, const nlohmann::ordered_json& payload) {
            events->send(name, payload);
        };
        program_.deadlines.stream_heartbeat = 50ms;
        program_.deadlines.stream_recheck = 100ms;
        program_.deadlines.stream_write = stream_write_;
        state_ = program_.start(data_dir(), db_path(), context);
        store::set_account_password(a, "right horse");
        store::set_account_password(b, "blue horse");
        port_ = test::serve_remote(*state_);
    }

    void TearDown() override {
        store::delete_account_password(a);
        store::delete_account_password(b);
        program_.stop();
        TwoAccountsTest::TearDown();
    }

    // Runs the script's phase, doing `act` once the script is ready for it.
    void run_phase(const std::string& phase, const std::function<void()>& act) {
        test::TalkingScript run({"events_wire.py", std::to_string(port_), phase, "a@example.org", "right horse",
                                 "b@example.org", "blue horse"});
        ASSERT_FALSE(run.wait_ready().empty()) << run.output();
        act();
        run.answer("done");
        EXPECT_TRUE(run.finish()) << run.output();
    }

    void send_marker() { program_.events->send("mail-changed", {{"marker", true}}); }

    // Large events of account a, numbered, enough to fill a socket's buffers.
    void send_large(int count) {
        const std::string filler(100 * 1024, 'x');
        for (int n = 0; n < count; ++n)
            program_.events->send("sync-status", {{"account_id", a}, {"text", std::to_string(n) + " " + filler}});
    }

    // True once no event stream is open any more; false when `limit` passed.
    bool streams_end_within(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (program_.events->receiver_count() > 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    test::RemoteProgram program_;
    std::chrono::milliseconds stream_write_ = 10s;
    std::uint16_t port_ = 0;
};

// With the program's own write deadline, not a shortened one.
class StalledStreamTest : public EventStreamTest {
protected:
    StalledStreamTest() { stream_write_ = Deadlines{}.stream_write; }
};

TEST_F(EventStreamTest, EachSessionSeesOnlyTheEventsOfItsOwnAccounts) {
    run_phase("accounts", [&] {
        const sync::SyncContext& emit = state_->sync->context();
        sync::set_sync_status(emit, a, "error", "Secret of " + std::to_string(a));
        sync::set_sync_status(emit, b, "error", "Secret of " + std::to_string(b));
        sync::emit_mail_changed(emit, a);
        sync::emit_folders_changed(emit, b);
        sync::emit_new_mail(emit, a, 1700000000 + a);
        sync::emit_new_mail(emit, b, 1700000000 + b);
        service::notify_mail_changed_set(*state_, {b});
        service::notify_mail_changed_set(*state_, {a, b});
        // What the import and restore jobs send when they end.
        emit.emit("mail-changed", {{"account_id", nullptr}});
        emit.emit("folders-changed", {{"account_id", nullptr}});
        send_marker();
    });
}

TEST_F(EventStreamTest, AStreamNotReadGetsOneCatchUpFrameForTheEventsItLost) {
    run_phase("lagged", [&] {
        send_large(600);
        send_marker();
    });
}

TEST_F(EventStreamTest, ANeverReadStreamEndsWithItsSessionWhileItsWriteWaits) {
    run_phase("ended", [&] { send_large(100); });
}

TEST_F(EventStreamTest, StoppingTheServerEndsEveryStreamAtOnce) {
    run_phase("stop", [&] {
        send_large(100);
        stop_remote_server(*program_.remote);
    });
}

}  // namespace
}  // namespace tw::remote

namespace tw::remote {
namespace {

TEST_F(StalledStreamTest, AStreamWhoseWriteMakesNoProgressEndsAtItsDeadlineThoughItsSessionStands) {
    run_phase("stalled", [&] {
        const auto filling = std::chrono::steady_clock::now();
        send_large(100);
        ASSERT_TRUE(streams_end_within(60s)) << "the stalled stream is still open";
        EXPECT_GE(std::chrono::steady_clock::now() - filling, Deadlines{}.stream_write)
            << "the stream ended before its write had waited the whole deadline";
    });
}

}  // namespace
}  // namespace tw::remote
