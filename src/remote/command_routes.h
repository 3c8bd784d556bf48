#pragma once
// The program's route handlers: sign-in and sign-out (SessionRoutes) in
// front of the command, event, attachment and upload routes, all over the
// program's session table.
#include <memory>
#include <string_view>

#include "remote/routes.h"
#include "remote/rpc_route.h"
#include "remote/session_routes.h"
#include "state/app_state.h"

namespace tw::remote {

// The routes behind sign-in: POST /v1/rpc/{cmd} runs the command for the
// token's session, GET /v1/events streams the events that concern its
// accounts, GET /v1/attachment and POST /v1/upload move its files; every
// other route answers 401 "signed-out".
class CommandRoutes final : public RouteHandlers {
public:
    explicit CommandRoutes(BlockingPool blocking);

    // The state the routes serve, once it exists (kept weakly, as its
    // RemoteState holds the routes). Until then, and after it went, a
    // command is answered 401 "signed-out": there is no session.
    void attach(std::weak_ptr<state::AppState> app);

    bool session_alive(std::string_view token) override;
    void handle(Request request, Responder respond) override;
    BodyStart open_body(const Request& request, std::uint64_t length) override;

private:
    class TableSessions;

    // 200 with the token's event stream, or 401 "signed-out".
    Reply open_events(const Request& request) const;

    const BlockingPool blocking_;
    const std::shared_ptr<TableSessions> sessions_;
    const std::shared_ptr<RouteHandlers> signed_out_;
};

// Every route of the program, each running its blocking work on `blocking`.
struct ProgramRoutes {
    std::shared_ptr<CommandRoutes> commands;
    std::shared_ptr<SessionRoutes> sign_in;  // the server's handlers; hands the rest to `commands`

    // Gives both the state they serve.
    void attach(const std::weak_ptr<state::AppState>& app) const;
};

ProgramRoutes make_program_routes(const BlockingPool& blocking, SignInOptions options = {});

}  // namespace tw::remote
