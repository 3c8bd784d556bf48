#pragma once
// The route POST /v1/rpc/{cmd}: the session's check on the request's task,
// the command itself on the blocking pool, and the reply.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "remote/remote_rpc.h"
#include "remote/routes.h"
#include "state/app_state.h"

namespace tw::remote {

// What the command route needs of the session table.
class CommandSessions {
public:
    virtual ~CommandSessions() = default;
    // The live session of `token` as a caller (its accounts and a copy of
    // its attachable set), counted as a use of it; none when no live
    // session has that token. Answers at once (a look-up under a lock).
    virtual std::optional<RemoteCaller> command_caller(std::string_view token) = 0;
    // Adds files the session may attach; nothing when it has gone.
    virtual void add_attachable(std::string_view token, const std::vector<std::filesystem::path>& paths) = 0;
};

// Runs blocking work on the blocking pool; returns at once. Work that is
// dropped unrun (a pool shutting down) ends its Responder unanswered.
using BlockingPool = std::function<void(std::function<void()>)>;

// Serves an rpc request that passed the HTTP layer. Answers 404 "Unknown
// request" for a name outside the table, 401 "signed-out" without a live
// session, 400 "Unexpected request" for a body that is not JSON (an empty
// body is {}), 400 with the command's own text when it fails, 500 "The Host
// hit a problem" when the blocking work fails otherwise or never runs, and
// 200 with the command's value. Never blocks or throws.
void handle_rpc(std::shared_ptr<state::AppState> state, std::shared_ptr<CommandSessions> sessions,
                const BlockingPool& blocking, Request request, Responder respond);

}  // namespace tw::remote
