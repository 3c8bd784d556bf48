/*
 * Turns the hub's events into server-sent event text for one viewer. next() takes events without
 * waiting, looks up the session's accounts for each and either frames the event or goes on to the
 * following one. After a wait step the caller leaves a callback with on_ready and asks next()
 * again when it runs.
 */
#include "remote/event_feed.h"

#include <algorithm>
#include <utility>

#include "base/json_dump.h"
#include "remote/event_filter.h"

namespace tw::remote {
namespace {

// A line break would end the event line early, and the rest of the name would be read as another
// field.
bool breaks_frame(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

}  // namespace

std::string event_frame(std::string_view name, const nlohmann::ordered_json& payload) {
    // The map-ordered kind writes an object's keys in byte order.
    const nlohmann::json sorted = payload;
    std::string frame = "event: ";
    frame += name;
    frame += "\ndata: ";
    frame += dump_json_compact(sorted);
    frame += "\n\n";
    return frame;
}

// A line that starts with a colon is a comment in an event stream, so clients ignore it.
std::string heartbeat_frame() { return ": heartbeat\n\n"; }

std::string catch_up_frame() { return event_frame("mail-changed", {{"account_id", nullptr}}); }

EventFeed::EventFeed(EventReceiver receiver, std::string token, SessionAccounts accounts)
    : receiver_(std::move(receiver)), token_(std::move(token)), accounts_(std::move(accounts)) {}

EventFeed::Step EventFeed::next() {
    for (;;) {
        const Received received = receiver_.try_receive();
        switch (received.kind) {
        case Received::Kind::timed_out: return {Step::Kind::wait, {}};
        case Received::Kind::closed: return {Step::Kind::end, {}};
        // The receiver has already moved to the oldest kept event, so the following call carries
        // on from there.
        case Received::Kind::lagged: return {Step::Kind::frame, catch_up_frame()};
        case Received::Kind::event: break;
        }
        // Looked up after the event is taken, so a sign-out or a changed account list also applies
        // to events that were already queued.
        const std::optional<AccountIds> accounts = accounts_(token_);
        if (!accounts) return {Step::Kind::end, {}};
        // A name that would break the frame cannot be sent as one.
        if (breaks_frame(received.event->name)) continue;
        if (event_concerns_session(received.event->payload, *accounts))
            return {Step::Kind::frame, event_frame(received.event->name, received.event->payload)};
    }
}

void EventFeed::on_ready(std::function<void()> ready) { receiver_.on_ready(std::move(ready)); }

bool EventFeed::session_live() const { return accounts_(token_).has_value(); }

}  // namespace tw::remote
