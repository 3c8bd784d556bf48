// A viewer's event stream before it reaches the wire: which payloads reach
// which session, the frames' exact bytes, one catch-up frame per gap of
// lost events, the end once the session or the hub is gone, and the wake-up
// that tells a waiting stream to read again.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/event_feed.h"
#include "remote/event_filter.h"

namespace tw::remote {
namespace {

using Json = nlohmann::ordered_json;
using Kind = EventFeed::Step::Kind;

// One row of the filter table: the payload as JSON text, the account ids a session holds, and
// whether the event should reach that session.
struct FilterCase {
    const char* payload;
    AccountIds accounts;
    bool reaches;
};

TEST(EventFilter, APayloadReachesOnlyTheSessionsOfTheAccountsItNames) {
    // The rows fix an order of decisions. A payload that is not an object reaches everyone. An
    // integer account_id decides alone. If it is null or no signed 64-bit integer, such as 5.0,
    // "5" or 18446744073709551615, an accounts array decides instead, and without such an array
    // the event reaches everyone. So account_id 5.0 with accounts [7] is refused to a session
    // holding 5, and an empty array reaches nobody. Inside the array, elements that are not such
    // integers are passed over.
    const std::vector<FilterCase> cases = {
        {R"([1, 2])", {7}, true},
        {R"("text")", {7}, true},
        {R"(null)", {7}, true},
        {R"({"account_id": 5})", {5, 7}, true},
        {R"({"account_id": 5})", {7}, false},
        {R"({"account_id": -5})", {-5}, true},
        {R"({"account_id": 5.0})", {7}, true},
        {R"({"account_id": 5.0, "accounts": [7]})", {5}, false},
        {R"({"account_id": "5", "accounts": [5]})", {5}, true},
        {R"({"account_id": 18446744073709551615, "accounts": [7]})", {7}, true},
        {R"({"account_id": 9223372036854775807})", {9223372036854775807}, true},
        {R"({"account_id": null})", {7}, true},
        {R"({"account_id": null, "accounts": []})", {7}, false},
        {R"({"account_id": null, "accounts": [3]})", {3, 4}, true},
        {R"({"account_id": null, "accounts": [3]})", {4}, false},
        {R"({"account_id": null, "accounts": ["4", 4.0, null, 18446744073709551615]})", {4}, false},
        {R"({"account_id": null, "accounts": ["x", 4]})", {4}, true},
        {R"({"account_id": null, "accounts": {"4": 4}})", {7}, true},
        {R"({"state": "idle"})", {}, true},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(event_concerns_session(Json::parse(c.payload), c.accounts), c.reaches)
            << c.payload << " for " << c.accounts.size() << " accounts";
    }
}

TEST(EventFrames, AreCompactWithAnObjectsKeysInByteOrder) {
    // ordered_json keeps the order of insertion, so the sorted keys expected here must come from
    // event_frame itself.
    EXPECT_EQ(event_frame("sync-status", Json{{"text", "Synced, 3 new"}, {"state", "idle"}, {"account_id", 4}}),
              "event: sync-status\ndata: {\"account_id\":4,\"state\":\"idle\",\"text\":\"Synced, 3 new\"}\n\n");
    // Sorting goes down into nested objects but leaves array order alone. The line break inside
    // the string stays escaped, which matters because a raw one would split the data line of the
    // frame.
    EXPECT_EQ(event_frame("x", Json{{"b", Json{{"z", 1}, {"a", Json::array({2, "line\nbreak"})}}}}),
              "event: x\ndata: {\"b\":{\"a\":[2,\"line\\nbreak\"],\"z\":1}}\n\n");
    // The library's dump throws on invalid UTF-8 by default. Here the lone byte 0xFF comes out as
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(event_frame("x", Json{{"bad", std::string("\xff")}}), "event: x\ndata: {\"bad\":\"\xEF\xBF\xBD\"}\n\n")
        << "invalid UTF-8 does not end the stream";
    // A line that starts with a colon is a comment in the event stream format, so clients skip it.
    EXPECT_EQ(heartbeat_frame(), ": heartbeat\n\n");
    // A null account_id without an accounts array concerns every session under the filter above,
    // so this frame fits any viewer.
    EXPECT_EQ(catch_up_frame(), "event: mail-changed\ndata: {\"account_id\":null}\n\n");
}

// A session table of one token, whose accounts the test changes.
struct OneSession {
    // Empty means that the session is gone, which differs from a session holding no accounts.
    std::optional<AccountIds> accounts = AccountIds{1};
    int asked = 0;

    // The returned function reads the fields at each call, so a test can change the accounts under
    // a running feed. It holds a pointer to this object, which must therefore outlive the feed.
    SessionAccounts lookup() {
        return [this](std::string_view token) -> std::optional<AccountIds> {
            ++asked;
            if (token != "t") return std::nullopt;
            return accounts;
        };
    }
};

// Every frame the feed gives until it waits or ends; "END" for the end.
std::vector<std::string> drain(EventFeed& feed) {
    std::vector<std::string> frames;
    // Events that the feed skips leave no trace here, since next() moves past them by itself. The
    // loop stops at the first end and does not ask the feed again.
    for (EventFeed::Step step = feed.next(); step.kind != Kind::wait; step = feed.next()) {
        if (step.kind == Kind::end) {
            frames.push_back("END");
            break;
        }
        frames.push_back(step.frame);
    }
    return frames;
}

std::string account_frame(std::int64_t id) { return event_frame("mail-changed", Json{{"account_id", id}}); }

TEST(EventFeed, SkipsOtherAccountsEventsAndEndsOnceTheSessionIsGone) {
    EventHub hub;
    OneSession session;
    // The subscription comes before the sends, because a receiver sees only later events.
    EventFeed feed(hub.subscribe(), "t", session.lookup());
    EXPECT_EQ(feed.next().kind, Kind::wait);
    hub.send("mail-changed", Json{{"account_id", 1}});
    hub.send("mail-changed", Json{{"account_id", 2}});
    // A line break in the name would break up the frame's event line, so this event yields no
    // frame although account 1 matches.
    hub.send("bad\nname", Json{{"account_id", 1}});
    hub.send("folders-changed", Json{{"account_id", nullptr}});
    EXPECT_EQ(drain(feed), (std::vector<std::string>{account_frame(1),
                                                     event_frame("folders-changed", Json{{"account_id", nullptr}})}));
    EXPECT_TRUE(feed.session_live());

    session.accounts.reset();
    // session_live() notices the loss without an event, so a quiet stream can be ended too.
    EXPECT_FALSE(feed.session_live());
    hub.send("mail-changed", Json{{"account_id", 1}});
    EXPECT_EQ(drain(feed), std::vector<std::string>{"END"}) << "the next event finds the session gone";
}

TEST(EventFeed, OneCatchUpFrameStandsForEveryGapOfLostEvents) {
    EventHub hub;
    OneSession session;
    EventFeed feed(hub.subscribe(), "t", session.lookup());
    // The hub keeps the newest 256 of the 300, so events 0 to 43 are lost and 44 to 299 remain:
    // 255 for account 2, then one for account 1.
    for (std::int64_t n = 0; n < 300; ++n) hub.send("mail-changed", Json{{"account_id", n < 299 ? 2 : 1}});
    session.asked = 0;
    std::vector<std::string> expected = {catch_up_frame(), account_frame(1)};
    EXPECT_EQ(drain(feed), expected) << "the 255 kept events of account 2 are dropped silently";
    // One lookup for each kept event, 255 + 1. A lookup for the catch-up frame would make it 257.
    EXPECT_EQ(session.asked, 256) << "the catch-up frame asks no session";

    // One more than the hub keeps, so exactly one event is lost. This second gap gets its own
    // catch-up frame, followed by the 256 kept events: 257 frames.
    for (std::int64_t n = 0; n < 257; ++n) hub.send("mail-changed", Json{{"account_id", 1}});
    const std::vector<std::string> second = drain(feed);
    ASSERT_EQ(second.size(), 257u);
    EXPECT_EQ(second.front(), catch_up_frame());
    EXPECT_EQ(second.back(), account_frame(1));
}

TEST(EventFeed, WakesAWaitingStreamOnceForTheNextEventOrTheClose) {
    EventHub hub;
    OneSession session;
    EventFeed feed(hub.subscribe(), "t", session.lookup());
    std::atomic<int> woken = 0;
    // Nothing is waiting yet, so the callback is stored. The count is checked straight after each
    // send on this same thread, so the call has to happen before send() returns.
    feed.on_ready([&] { ++woken; });
    EXPECT_EQ(woken, 0);
    hub.send("mail-changed", Json{{"account_id", 1}});
    hub.send("mail-changed", Json{{"account_id", 1}});
    EXPECT_EQ(woken, 1) << "called once, then forgotten";

    // Calling at once closes the gap between a reader's last look and its registration: an event
    // that arrives in between still wakes it.
    feed.on_ready([&] { ++woken; });
    EXPECT_EQ(woken, 2) << "an event is waiting already: called at once";
    // Being woken consumes nothing, so both events are still there to read.
    EXPECT_EQ(drain(feed).size(), 2u);

    // The feed is drained, so this callback is stored again until the close fires it.
    feed.on_ready([&] { ++woken; });
    hub.close();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(drain(feed), std::vector<std::string>{"END"});
}

TEST(EventFeed, AFeedDroppedWhileWaitingIsNeverWoken) {
    EventHub hub;
    OneSession session;
    std::atomic<int> woken = 0;
    {
        // The inner scope destroys the feed while its callback is still registered. The callback
        // must go with it, since in a real stream it could refer to objects that no longer exist.
        EventFeed feed(hub.subscribe(), "t", session.lookup());
        feed.on_ready([&] { ++woken; });
    }
    hub.send("mail-changed", Json{{"account_id", 1}});
    EXPECT_EQ(woken, 0);
}

}  // namespace
}  // namespace tw::remote
