// The request line of a worker and its merge rule, and thread naming,
// without any server.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/request_channel.h"
#include "sync/thread_names.h"

namespace tw::sync {
namespace {

using namespace std::chrono_literals;
using R = SyncRequest;

TEST(SyncControl, MergeTable) {
    struct Case {
        R current, next, merged;
    };
    const Case cases[] = {
        {R::Changes, R::Inbox, R::Inbox},   {R::Changes, R::Full, R::Full},    {R::Inbox, R::Changes, R::Inbox},
        {R::Inbox, R::Full, R::Full},       {R::Full, R::Inbox, R::Full},      {R::Full, R::Changes, R::Full},
        {R::Changes, R::Changes, R::Changes}, {R::Inbox, R::Inbox, R::Inbox},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_request(c.current, c.next), c.merged)
            << int(c.current) << " then " << int(c.next);
}

TEST(SyncControl, WaitMergesEverythingQueued) {
    struct Case {
        std::vector<R> queued;
        bool end;
        R request;
    };
    const Case cases[] = {
        {{R::Changes, R::Inbox}, false, R::Inbox},
        {{R::Changes, R::Full}, false, R::Full},
        {{R::Inbox, R::Changes}, false, R::Inbox},
        {{R::Changes, R::Changes, R::Changes}, false, R::Changes},
        {{R::Changes, R::Full, R::Inbox}, false, R::Full},
        {{R::Stop}, true, R::Full},
        {{R::Full, R::Inbox, R::Stop}, true, R::Full},
        {{R::Changes, R::Stop, R::Full}, true, R::Full},
    };
    for (const auto& c : cases) {
        auto channel = make_request_channel();
        for (const R request : c.queued) ASSERT_TRUE(channel.sender.send(request));
        const WaitResult result = wait_for_request(channel.receiver, 5s);
        EXPECT_EQ(result.end, c.end) << c.queued.size() << " queued, first " << int(c.queued.front());
        if (!c.end) {
            EXPECT_EQ(result.request, c.request);
            // Everything queued was taken in that one wait.
            EXPECT_FALSE(channel.receiver.try_receive().has_value());
        }
    }
}

TEST(SyncControl, TimeOutAsksForFullPass) {
    auto channel = make_request_channel();
    const auto started = std::chrono::steady_clock::now();
    const WaitResult result = wait_for_request(channel.receiver, 50ms);
    EXPECT_FALSE(result.end);
    EXPECT_EQ(result.request, R::Full);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
}

TEST(SyncControl, ClosedChannelEndsTheWorker) {
    auto channel = make_request_channel();
    {
        RequestSender dropped = std::move(channel.sender);
    }
    EXPECT_TRUE(wait_for_request(channel.receiver, 10s).end);
}

TEST(SyncControl, RequestQueuedBeforeCloseIsStillDelivered) {
    auto channel = make_request_channel();
    {
        RequestSender last = std::move(channel.sender);
        ASSERT_TRUE(last.send(R::Inbox));
    }
    const WaitResult result = wait_for_request(channel.receiver, 10s);
    EXPECT_FALSE(result.end);
    EXPECT_EQ(result.request, R::Inbox);
    EXPECT_TRUE(wait_for_request(channel.receiver, 10s).end);
}

TEST(SyncControl, CopiedSenderKeepsChannelOpen) {
    auto channel = make_request_channel();
    RequestSender copy = channel.sender;
    {
        RequestSender dropped = std::move(channel.sender);
    }
    EXPECT_EQ(channel.receiver.receive_for(20ms).status, ReceiveStatus::timed_out);
    EXPECT_TRUE(copy.send(R::Changes));
    EXPECT_EQ(channel.receiver.receive_for(10s).request, R::Changes);
}

TEST(SyncControl, SendToEndedReceiverFails) {
    auto channel = make_request_channel();
    RequestSender sender = channel.sender;
    {
        RequestReceiver ended = std::move(channel.receiver);
    }
    EXPECT_FALSE(sender.send(R::Inbox));
}

TEST(SyncControl, RequestFromAnotherThreadEndsTheWait) {
    auto channel = make_request_channel();
    auto sent = std::async(std::launch::async, [sender = channel.sender] {
        std::this_thread::sleep_for(20ms);
        return sender.send(R::Inbox);
    });
    const WaitResult result = wait_for_request(channel.receiver, 30s);
    EXPECT_TRUE(sent.get());
    EXPECT_FALSE(result.end);
    EXPECT_EQ(result.request, R::Inbox);
}

TEST(SyncControl, ThreadNamesKeepTheAccountIdReadable) {
    struct Case {
        const char* prefix;
        std::int64_t id;
        const char* name;
    };
    const Case cases[] = {
        {"tg-sync-", 7, "tg-sync-7"},
        {"tg-idle-", 1234567, "tg-idle-1234567"},
        {"tg-sync-", 12345678, "tg-sync12345678"},
        {"tg-idle-", 1234567890123, "tg1234567890123"},
        {"tg-sync-", 123456789012345, "123456789012345"},
        {"tg-sync-", 9223372036854775807, "372036854775807"},
    };
    for (const auto& c : cases) {
        const std::string name = thread_name(c.prefix, c.id);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), max_thread_name);
    }
}

std::string own_thread_name() {
    std::ifstream comm("/proc/self/task/" + std::to_string(gettid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(SyncControl, StartedThreadCarriesItsName) {
    std::promise<std::string> seen;
    auto name = seen.get_future();
    ASSERT_TRUE(start_named_thread("tg-sync-12345678901", [&seen] { seen.set_value(own_thread_name()); }));
    ASSERT_EQ(name.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(name.get(), "tg-sync-1234567");
}

}  // namespace
}  // namespace tw::sync
