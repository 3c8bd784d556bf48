/*
 * Follows the Host's event stream for one session and turns its frames into events for the page.
 * start_event_watch puts watch_events on a blocking thread, where a Watch opens the stream again
 * and again until its session is over. The state's generation decides that: once it differs from
 * the watch's own number, the callbacks stop the stream and the loop returns. A refusal with 401
 * also ends the loop, after one try to resume the session.
 */
#include "viewer/event_watch.h"

#include <array>
#include <string>

#include "base/error.h"
#include "viewer/connection_commands.h"
#include "viewer/host_client.h"
#include "viewer/sse_parser.h"

namespace tw::viewer {
namespace {

using namespace std::chrono_literals;

// The Host's events the page hears of; any other name is not passed on.
constexpr std::array kMailEvents = {"new-mail", "sync-status", "mail-changed", "folders-changed"};

bool is_mail_event(const std::string& name) {
    for (std::string_view event : kMailEvents)
        if (event == name) return true;
    return false;
}

// Text that is not JSON becomes a null payload, so the event itself still reaches the page.
nlohmann::json payload_of(const std::string& data) {
    nlohmann::json payload = nlohmann::json::parse(data, nullptr, false);
    return payload.is_discarded() ? nlohmann::json(nullptr) : payload;
}

// 1, 2, 4, then 5 s for ever.
std::chrono::seconds next_delay(std::chrono::seconds delay) { return delay * 2 < 6s ? delay * 2 : 5s; }

// One watch's state across its attempts.
class Watch {
public:
    Watch(std::shared_ptr<ViewerState> state, ViewerPlatform& platform, std::uint64_t mine)
        : state_(std::move(state)), platform_(platform), mine_(mine) {}

    void run() {
        while (current()) {
            std::optional<HostSession> session = current_session(*state_);
            if (!session) return;
            const StreamOutcome outcome = session->client->stream_events(request(*session));
            // The callbacks stop the stream only when the generation has moved on, so there is
            // nothing to report.
            if (outcome.end == StreamEnd::stopped) return;
            // Only 401 speaks of the session; another refusal, such as 503, is treated as a lost
            // connection and tried again.
            if (outcome.end == StreamEnd::refused && outcome.status == 401) return renew();
            // The session may have been replaced just as the stream broke; without this check the
            // old watch would report "lost" over the new one's status.
            if (!current()) return;
            emit_remote_status(platform_, "lost");
            if (!state_->generation.wait_while_current(mine_, delay_)) return;
            // After 4 s the double, 8, is not below 6, so the delay becomes 5 and stays there.
            delay_ = next_delay(delay_);
        }
    }

private:
    bool current() const { return state_->generation.current() == mine_; }

    EventStreamRequest request(const HostSession& session) {
        EventStreamRequest request;
        request.url = session.base_url + "/v1/events";
        request.token = session.token;
        // The callbacks hold a bare `this`; that works because stream_events returns only after
        // the transfer has ended.
        request.opened = [this] { return opened(); };
        request.piece = [this](std::string_view piece) { return received(piece); };
        request.cancelled = [this] { return !current(); };
        return request;
    }

    bool opened() {
        if (!current()) return false;
        // An opened stream starts the waiting times over, so the next break is followed by an
        // attempt after 1 s.
        delay_ = 1s;
        emit_remote_status(platform_, "connected");
        // What changed while the stream was down is not sent again: the
        // page loads what it shows anew.
        if (opened_before_) {
            platform_.emit("folders-changed", {{"account_id", nullptr}});
            platform_.emit("mail-changed", {{"account_id", nullptr}});
        }
        opened_before_ = true;
        // Half a frame left by the broken stream must not be joined to the first bytes of the new
        // one.
        buffer_.clear();
        return true;
    }

    bool received(std::string_view piece) {
        if (!current()) return false;
        // A piece may end in the middle of a frame, so the bytes are gathered here and the
        // unfinished rest waits for the next piece.
        buffer_.append(piece);
        for (const SseFrame& frame : parse_sse(buffer_)) {
            if (is_mail_event(frame.event)) platform_.emit(frame.event, payload_of(frame.data));
        }
        return true;
    }

    // The Host no longer knows the session: signed in again, the new
    // session has a watch of its own; else the session ends here.
    void renew() {
        if (!current()) return;
        try {
            resume_session_after(*state_, platform_, mine_);
        } catch (const Error&) {
            end_refused_session(*state_, platform_, mine_);
        }
    }

    const std::shared_ptr<ViewerState> state_;
    ViewerPlatform& platform_;
    const std::uint64_t mine_;
    std::chrono::seconds delay_ = 1s;
    bool opened_before_ = false;
    std::string buffer_;  // raw bytes after the last whole frame
};

}  // namespace

void emit_remote_status(ViewerPlatform& platform, std::string_view state) {
    platform.emit("remote-status", {{"state", std::string(state)}});
}

void start_event_watch(ViewerState& state, ViewerPlatform& platform, std::uint64_t generation) {
    // The shared pointer keeps the state alive for the task, so the state must already be owned by
    // one. The platform is held by reference and must outlive the watch.
    platform.spawn_blocking([state = state.shared_from_this(), &platform, generation] {
        watch_events(state, platform, generation);
    });
}

void watch_events(const std::shared_ptr<ViewerState>& state, ViewerPlatform& platform, std::uint64_t mine) {
    // An exception ends this watch with a line in the log and is not passed on to the thread that
    // runs it.
    try {
        Watch(state, platform, mine).run();
    } catch (const std::exception& error) {
        log_diagnostic(std::string("the event watch ended: ") + error.what());
    }
}

}  // namespace tw::viewer
