#pragma once
// What one viewer's event stream writes, frame by frame: the hub's events
// that concern its session's accounts, one catch-up frame for every gap of
// lost events, and the end once its session is gone or the hub closed.
// The HTTP layer drives it and writes the frames; nothing here blocks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "remote/event_hub.h"
#include "remote/session_table.h"

namespace tw::remote {

// A session's accounts without counting as its use; none once it is gone.
using SessionAccounts = std::function<std::optional<AccountIds>(std::string_view token)>;

// "event: NAME\ndata: PAYLOAD\n\n", the payload compact with an object's
// keys in ascending byte order.
std::string event_frame(std::string_view name, const nlohmann::ordered_json& payload);
// ": heartbeat\n\n"
std::string heartbeat_frame();
// The "mail-changed" frame with {"account_id":null}: re-read everything.
std::string catch_up_frame();

class EventFeed {
public:
    // Reads `receiver` (subscribed when the stream opened) for the session
    // of `token`, asking `accounts` afresh at every event.
    EventFeed(EventReceiver receiver, std::string token, SessionAccounts accounts);

    struct Step {
        enum class Kind {
            frame,  // write `frame`
            wait,   // nothing yet: on_ready tells when to ask again
            end,    // the session is gone or the hub closed
        };
        Kind kind = Kind::wait;
        std::string frame;
    };
    // The next frame to write; events for other accounts are skipped.
    Step next();

    // Calls `ready` once next() may have something (see EventReceiver).
    void on_ready(std::function<void()> ready);

    // Whether the session still stands (the periodic recheck).
    bool session_live() const;

private:
    EventReceiver receiver_;
    const std::string token_;
    const SessionAccounts accounts_;
};

}  // namespace tw::remote
