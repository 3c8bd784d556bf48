/*
 * Answers requests to sign in, resume and sign out, and passes every other route to a second
 * handler. Each of the three makes its cheap refusals on the calling thread and hands the rest to
 * the blocking pool. The pooled work first takes a strong hold on the application state, then
 * works on the session table that the liveness check also reads. Sign-in and resume start a
 * session only after the lockout and the credentials have been checked and the outcome is
 * accepted.
 */
#include "remote/session_routes.h"

#include <chrono>
#include <utility>

#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/secret_text.h"
#include "remote/remote_state.h"
#include "remote/replies.h"
#include "remote/route_table.h"

namespace tw::remote {
namespace {

// Counts bytes, not characters: 256 pass and 257 are refused, so a name written in three-byte
// characters fits up to 85 of them.
bool device_text_too_long(std::string_view device_id, std::string_view device_name) {
    return device_id.size() > kMaxDeviceTextBytes || device_name.size() > kMaxDeviceTextBytes;
}

Reply device_text_refusal() {
    return plain_refusal(422, "The device's id or name is longer than 256 bytes");
}

// Meant for outcomes already known not to be accepted: every kind except locked is worded as
// wrong, so callers test the kind first.
Reply refusal_of(const SignInOutcome& outcome) {
    return sign_in_failure_reply(
        outcome.kind == SignInOutcome::Kind::locked ? SignInRefusal::locked : SignInRefusal::wrong, outcome.wait);
}

// Answers a wrong password's refusal once `minimum` has passed since the
// request arrived, on a timer of the server's executor, so that no thread
// waits out the time and many refusals at once hold back nothing else.
void answer_no_sooner(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::time_point when,
                      const Responder& respond, Reply reply) {
    // With a minimum of 500 ms, say, a check that took 700 ms is answered here at once, while one
    // that took 200 ms waits the remaining 300 ms.
    if (std::chrono::steady_clock::now() >= when) return respond.answer(std::move(reply));
    auto timer = std::make_shared<boost::asio::steady_timer>(executor, when);
    // The handler holds the timer it waits on, since destroying the timer when this function
    // returns would cancel the wait. The error code is ignored so that a cancelled wait still
    // sends the reply.
    timer->async_wait([timer, respond, reply = std::move(reply)](const boost::system::error_code&) mutable {
        respond.answer(std::move(reply));
    });
}

nlohmann::json token_or_null(const std::optional<std::string>& token) {
    return token ? nlohmann::json(*token) : nlohmann::json(nullptr);
}

}  // namespace

SessionRoutes::SessionRoutes(SpawnBlocking spawn_blocking, std::shared_ptr<RouteHandlers> others,
                             SignInOptions options)
    : spawn_blocking_(std::move(spawn_blocking)), others_(std::move(others)), options_(std::move(options)) {}

void SessionRoutes::attach(std::weak_ptr<state::AppState> app) {
    std::lock_guard lock(app_mutex_);
    app_ = std::move(app);
}

// A weak pointer may not be assigned and locked from two threads at once, hence the mutex. The
// returned pointer keeps the state alive while the caller holds it, so each request takes it once
// and works through that copy.
std::shared_ptr<state::AppState> SessionRoutes::app() const {
    std::lock_guard lock(app_mutex_);
    return app_.lock();
}

// False until a state is attached. The lookup does not count as use, so asking does not prolong
// the session.
bool SessionRoutes::session_alive(std::string_view token) {
    const std::shared_ptr<state::AppState> shared = app();
    return shared && shared->remote && shared->remote->sessions.session_exists(token);
}

void SessionRoutes::handle(Request request, Responder respond) {
    switch (request.route) {
        case Route::login: return login(std::move(request), std::move(respond));
        case Route::resume: return resume(std::move(request), std::move(respond));
        case Route::logout: return logout(std::move(request), std::move(respond));
        default: return others_->handle(std::move(request), std::move(respond));
    }
}

BodyStart SessionRoutes::open_body(const Request& request, std::uint64_t length) {
    return others_->open_body(request, length);
}

void SessionRoutes::login(Request request, Responder respond) {
    // Shared because std::function needs a callable it can copy: copies of the work then refer to
    // one password, which can be wiped in one place.
    auto login = std::make_shared<records::LoginReq>(std::get<records::LoginReq>(std::move(request.record)));
    if (device_text_too_long(login->device_id, login->device_name)) return respond.answer(device_text_refusal());
    // Taken before the work is queued, so that time spent waiting for a pool thread counts toward
    // the refusal's minimum.
    const auto arrived = std::chrono::steady_clock::now();
    spawn_blocking_([this, login, peer = request.peer.address(), token = request.token, respond, arrived] {
        WipeOnExit wipe(login->password);
        const std::shared_ptr<state::AppState> shared = app();
        // Nothing is answered here on purpose: letting the responder go unanswered is what
        // produces the 500.
        if (!shared || !shared->remote) return;
        RemoteState& remote = *shared->remote;
        const SignInOutcome outcome =
            check_password_sign_in(shared->db, remote.lockout, peer, login->email, login->password, options_);
        // Only a refusal that went through the password comparison is held back. A lockout is
        // decided before any lookup and is answered at once below.
        if (outcome.kind == SignInOutcome::Kind::refused)
            return answer_no_sooner(remote.executor, arrived + options_.refusal_minimum, respond, refusal_of(outcome));
        if (outcome.kind != SignInOutcome::Kind::accepted) return respond.answer(refusal_of(outcome));
        std::optional<std::string> device_token;
        // The database lock ends with the inner block, so it is not held while the session table
        // works and reports ended sessions. On failure the device token stays empty and is sent as
        // null.
        if (login->remember) {
            try {
                auto db = shared->db.lock();
                device_token = remember_device(*db, outcome.accounts.front(), login->device_id, login->device_name,
                                               peer);
            } catch (const Error&) {
                // Signed in all the same, only not remembered.
            }
        }
        // A token without a live session counts as no token. start_session tests it again under
        // its own lock, so a session that ends between the two calls leads to a new one.
        const std::optional<std::string> current =
            token && remote.sessions.session_exists(*token) ? token : std::nullopt;
        const SessionStart start =
            remote.sessions.start_session(current, outcome.accounts, login->device_id, login->device_name, peer);
        nlohmann::json reply = hello_reply();
        reply["account_id"] = outcome.accounts.front();
        reply["accounts"] = start.accounts;
        reply["device_token"] = token_or_null(device_token);
        // Null when the account joined the caller's session: the viewer goes on using the token it
        // sent.
        reply["token"] = token_or_null(start.token);
        respond.answer(json_reply(200, reply));
    });
}

void SessionRoutes::resume(Request request, Responder respond) {
    auto resume = std::make_shared<records::ResumeReq>(std::get<records::ResumeReq>(std::move(request.record)));
    if (device_text_too_long(resume->device_id, resume->device_name)) return respond.answer(device_text_refusal());
    spawn_blocking_([this, resume, peer = request.peer.address(), respond] {
        const std::shared_ptr<state::AppState> shared = app();
        if (!shared || !shared->remote) return;
        RemoteState& remote = *shared->remote;
        // The lambda bounds the database lock, which is released before the outcome is judged and
        // a session started.
        const SignInOutcome outcome = [&] {
            auto db = shared->db.lock();
            return resume_device(*db, remote.lockout, peer, resume->device_id, resume->tokens);
        }();
        if (outcome.kind != SignInOutcome::Kind::accepted) return respond.answer(refusal_of(outcome));
        // No current token is passed, so a resume makes a fresh session, reaching every account
        // whose token was accepted.
        const SessionStart start =
            remote.sessions.start_session(std::nullopt, outcome.accounts, resume->device_id, resume->device_name, peer);
        nlohmann::json reply = hello_reply();
        reply["accounts"] = start.accounts;
        reply["token"] = token_or_null(start.token);
        respond.answer(json_reply(200, reply));
    });
}

void SessionRoutes::logout(Request request, Responder respond) {
    if (!request.token) return respond.answer(error_reply(401, "signed-out"));
    const auto* body = std::get_if<records::LogoutReq>(&request.record);
    // A request without a logout record signs out and leaves the device remembered.
    const bool forget = body && body->forget;
    const Reply done = json_reply(200, nlohmann::json::object());
    spawn_blocking_([this, token = *request.token, forget, respond, done] {
        // Signed out whatever happens here: the viewer forgets its token.
        try {
            const std::shared_ptr<state::AppState> shared = app();
            if (shared && shared->remote) {
                SessionTable& sessions = shared->remote->sessions;
                // Must come before end_session, because the device id is kept in the session
                // itself. A stale session yields no device, and then nothing is forgotten.
                const std::optional<std::string> device = sessions.check_device(token);
                sessions.end_session(token);
                if (forget && device) {
                    auto db = shared->db.lock();
                    forget_device(*db, sessions, *device);
                }
            }
        } catch (const std::exception&) {
        }
        respond.answer(done);
    });
}

}  // namespace tw::remote
