#pragma once
// The routes of signing in and out: /v1/login, /v1/resume and /v1/logout,
// whose work runs on the blocking pool, and the session check the HTTP
// layer makes before it reads a body. Every other route goes to the
// handlers given for them, which see the same sessions.
#include <functional>
#include <memory>
#include <mutex>

#include "remote/routes.h"
#include "remote/sign_in.h"
#include "state/app_state.h"

namespace tw::remote {

class SessionRoutes final : public RouteHandlers {
public:
    // Runs blocking work; returns at once. Work it drops unrun leaves its
    // request answered 500 "The Host hit a problem" (the Responder's rule).
    using SpawnBlocking = std::function<void(std::function<void()>)>;

    SessionRoutes(SpawnBlocking spawn_blocking, std::shared_ptr<RouteHandlers> others, SignInOptions options = {});

    // The state the routes serve, once it exists (it holds them through its
    // RemoteState, so they keep it weakly). Until then, and after it went,
    // every request is answered 500.
    void attach(std::weak_ptr<state::AppState> app);

    bool session_alive(std::string_view token) override;
    void handle(Request request, Responder respond) override;
    // Bodies taken in pieces belong to the other routes.
    BodyStart open_body(const Request& request, std::uint64_t length) override;

private:
    std::shared_ptr<state::AppState> app() const;
    void login(Request request, Responder respond);
    void resume(Request request, Responder respond);
    void logout(Request request, Responder respond);

    const SpawnBlocking spawn_blocking_;
    const std::shared_ptr<RouteHandlers> others_;
    const SignInOptions options_;
    mutable std::mutex app_mutex_;
    std::weak_ptr<state::AppState> app_;  // guarded by app_mutex_
};

}  // namespace tw::remote
