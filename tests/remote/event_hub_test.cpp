// The event hub: later events only, the newest 256 kept for a slow reader
// who is told how many it lost, senders that never wait, and waits that end
// with an event, at the deadline or when the hub closes.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/event_hub.h"

namespace tw::remote {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = Received::Kind;

// A deadline for waits that an event or a close should end. If the wake-up were missed, the wait
// would return timed_out and the test would fail.
constexpr auto far_away = std::chrono::hours(1);

// The number travels as account_id, where number_of() looks for it.
nlohmann::ordered_json numbered(std::int64_t n) { return {{"account_id", n}}; }

// Call this only for a result of kind event, since it reads through the event pointer.
std::int64_t number_of(const Received& received) { return received.event->payload["account_id"].get<std::int64_t>(); }

// What a receiver reads until nothing is left: event numbers, and -lost
// for a gap.
std::vector<std::int64_t> drain(EventReceiver& receiver) {
    std::vector<std::int64_t> read;
    // A gap does not stop the reading, but both an empty queue and a closed hub do, so the result
    // does not tell these two apart.
    for (Received r = receiver.try_receive(); r.kind != Kind::timed_out && r.kind != Kind::closed;
         r = receiver.try_receive())
        read.push_back(r.kind == Kind::lagged ? -static_cast<std::int64_t>(r.lost) : number_of(r));
    return read;
}

// Half-open: range(1, 257) holds the 256 numbers from 1 to 256.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = from; n < to; ++n) numbers.push_back(n);
    return numbers;
}

TEST(EventHub, AReceiverSeesOnlyWhatIsSentAfterItSubscribed) {
    EventHub hub;
    hub.send("mail-changed", numbered(1));  // nobody listens: dropped, no failure
    EventReceiver early = hub.subscribe();
    hub.send("mail-changed", numbered(2));
    EventReceiver late = hub.subscribe();
    hub.send("folders-changed", nlohmann::ordered_json{{"account_id", 3}, {"b", 1}, {"a", 2}});

    const Received first = early.try_receive();
    ASSERT_EQ(first.kind, Kind::event);
    EXPECT_EQ(first.event->name, "mail-changed");
    EXPECT_EQ(number_of(first), 2);
    const Received second = early.try_receive();
    ASSERT_EQ(second.kind, Kind::event);
    EXPECT_EQ(second.event->name, "folders-changed");
    // The hub hands the payload on with its keys in the order they were given; the sorting belongs
    // to the frames.
    EXPECT_EQ(second.event->payload.dump(), R"({"account_id":3,"b":1,"a":2})");
    // With the hub still open, an empty queue reads as timed_out, not closed.
    EXPECT_EQ(early.try_receive().kind, Kind::timed_out);
    // The late receiver joined after event 2, so only 3 is left for it.
    EXPECT_EQ(drain(late), std::vector<std::int64_t>{3});
}

TEST(EventHub, AReaderMoreThan256BehindLosesTheOldestAndIsToldHowMany) {
    struct Case {
        std::int64_t sent;
        std::vector<std::int64_t> read;  // event numbers, -n for n lost
    };
    // The cases sit around the limit of 256. With 257 sent, event 0 is lost and 1 to 256 remain;
    // with 1000 sent, 744 are lost and reading resumes at 744.
    std::vector<Case> cases = {
        {255, range(0, 255)},
        {256, range(0, 256)},
        {257, range(1, 257)},
        {300, range(44, 300)},
        {1000, range(744, 1000)},
    };
    // The gap is reported before the events that survived it, so its entry goes in front.
    cases[2].read.insert(cases[2].read.begin(), -1);
    cases[3].read.insert(cases[3].read.begin(), -44);
    cases[4].read.insert(cases[4].read.begin(), -744);
    for (const Case& c : cases) {
        EventHub hub;
        EventReceiver slow = hub.subscribe();
        for (std::int64_t n = 0; n < c.sent; ++n) hub.send("mail-changed", numbered(n));
        EXPECT_EQ(drain(slow), c.read) << c.sent << " sent";
    }
}

TEST(EventHub, EachReceiverKeepsItsOwnPlace) {
    EventHub hub;
    EventReceiver keeping_up = hub.subscribe();
    EventReceiver behind = hub.subscribe();
    std::vector<std::int64_t> read_along;
    for (std::int64_t n = 0; n < 600; ++n) {
        hub.send("mail-changed", numbered(n));
        // Reading after each send keeps this receiver at most one event behind, so it loses
        // nothing while the other falls 600 behind.
        const Received r = keeping_up.try_receive();
        ASSERT_EQ(r.kind, Kind::event);
        read_along.push_back(number_of(r));
    }
    EXPECT_EQ(read_along, range(0, 600));
    // 600 - 256 = 344 events are lost, numbers 0 to 343.
    std::vector<std::int64_t> expected = range(344, 600);
    expected.insert(expected.begin(), -344);
    EXPECT_EQ(drain(behind), expected);
    // Once the gap has been reported, the slow receiver is level again and gets the next event
    // without another gap.
    hub.send("mail-changed", numbered(600));
    EXPECT_EQ(drain(behind), std::vector<std::int64_t>{600});
    EXPECT_EQ(drain(keeping_up), std::vector<std::int64_t>{600});
}

TEST(EventHub, SendersOnManyThreadsNeverWaitAndNothingIsMissedUncounted) {
    constexpr int threads = 4;
    constexpr std::int64_t per_thread = 5000;
    EventHub hub;
    EventReceiver reader = hub.subscribe();
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&hub, t] {
            // Each sender has its own block of 5000 numbers, so a number tells its sender: 12345 /
            // 5000 is 2, the third thread.
            for (std::int64_t i = 0; i < per_thread; ++i) hub.send("mail-changed", numbered(t * per_thread + i));
        });
    // Read while they send; each sender's events come in its own order.
    std::vector<std::int64_t> last(threads, -1);
    std::uint64_t read = 0;
    std::uint64_t lost = 0;
    // Each of the 20000 events must be either read or counted as lost, so the sum ends the loop
    // however the threads interleave. An uncounted loss would leave the reader waiting until its
    // deadline.
    while (read + lost < threads * per_thread) {
        const Received r = reader.receive(Clock::now() + far_away);
        ASSERT_NE(r.kind, Kind::closed);
        ASSERT_NE(r.kind, Kind::timed_out);
        if (r.kind == Kind::lagged) {
            lost += r.lost;
            continue;
        }
        const std::int64_t n = number_of(r);
        const auto t = static_cast<std::size_t>(n / per_thread);
        // Greater, not exactly one more, because a gap may have swallowed events of this sender.
        EXPECT_GT(n, last[t]);
        last[t] = n;
        ++read;
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(read + lost, static_cast<std::uint64_t>(threads * per_thread));
    EXPECT_EQ(reader.try_receive().kind, Kind::timed_out);
}

TEST(EventHub, AWaitEndsWithAnEventAtItsDeadlineOrWhenTheHubCloses) {
    EventHub hub;
    EventReceiver receiver = hub.subscribe();
    // Nothing has been sent, so this wait runs its full 20 milliseconds and reports timed_out.
    EXPECT_EQ(receiver.receive(Clock::now() + std::chrono::milliseconds(20)).kind, Kind::timed_out);

    // The event may arrive before or after the wait below begins; receive() must return it in both
    // cases.
    std::thread sender([&hub] { hub.send("new-mail", nlohmann::ordered_json{{"account_id", 1}, {"newest", 5}}); });
    const Received woken = receiver.receive(Clock::now() + far_away);
    sender.join();
    ASSERT_EQ(woken.kind, Kind::event);
    EXPECT_EQ(woken.event->name, "new-mail");

    // Kept events are read before the end is told.
    hub.send("mail-changed", numbered(7));
    hub.close();
    EXPECT_EQ(number_of(receiver.receive(Clock::now() + far_away)), 7);
    EXPECT_EQ(receiver.receive(Clock::now() + far_away).kind, Kind::closed);
    // Sending after the close is allowed but has no effect: the receiver goes on reporting closed.
    hub.send("mail-changed", numbered(8));
    EXPECT_EQ(receiver.try_receive().kind, Kind::closed);
}

TEST(EventHub, AReceiverWaitingWhenTheHubGoesIsWoken) {
    // Held by pointer so that the test can destroy the hub while the receiver lives on; a receiver
    // has to outlast its hub.
    auto hub = std::make_unique<EventHub>();
    EventReceiver receiver = hub->subscribe();
    Received result;
    // The hub may go before this thread starts to wait or during the wait, and both must give
    // closed. The result is read only after the join, which orders the thread's write before that
    // read.
    std::thread waiter([&] { result = receiver.receive(Clock::now() + far_away); });
    hub.reset();
    waiter.join();
    EXPECT_EQ(result.kind, Kind::closed);
}

}  // namespace
}  // namespace tw::remote
