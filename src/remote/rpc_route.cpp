/*
 * Runs a remote command for a live session and turns its outcome into a reply. handle_rpc checks
 * name, token, session and body in that order on the calling thread and answers at the first that
 * fails. What passes is moved into a closure for the blocking pool, where remote_rpc does the work
 * and command_reply picks the status.
 */
#include "remote/rpc_route.h"

#include <algorithm>
#include <string>
#include <utility>

#include "remote/blocking_answer.h"
#include "remote/replies.h"

namespace tw::remote {
namespace {

bool known_command(std::string_view name) {
    const auto names = remote_command_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<nlohmann::json> command_args(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value instead of a throw.
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Reply command_reply(const RpcOutcome& outcome) {
    if (const auto* text = std::get_if<std::string>(&outcome)) return error_reply(400, *text);
    Reply reply;
    reply.content_type = "application/json";
    reply.body = std::get<RpcAnswer>(outcome).value;
    return reply;
}

}  // namespace

void handle_rpc(std::shared_ptr<state::AppState> state, std::shared_ptr<CommandSessions> sessions,
                const BlockingPool& blocking, Request request, Responder respond) {
    if (!known_command(request.command)) return respond.answer(error_reply(404, "Unknown request"));
    if (!request.token) return respond.answer(error_reply(401, "signed-out"));
    // Counts as a use of the session even when the body check below then answers 400.
    std::optional<RemoteCaller> caller = sessions->command_caller(*request.token);
    if (!caller) return respond.answer(error_reply(401, "signed-out"));
    std::optional<nlohmann::json> args = command_args(request.body);
    if (!args) return respond.answer(error_reply(400, "Unexpected request"));

    // Built before the closure below moves the command name away.
    std::string what = "remote command " + request.command;
    answer_from_pool(blocking, std::move(what), std::move(respond),
                     [state = std::move(state), sessions = std::move(sessions), token = std::move(*request.token),
                      command = std::move(request.command), caller = std::move(*caller),
                      args = std::move(*args)]() mutable {
                         RpcOutcome outcome = remote_rpc(*state, caller, command, args);
                         if (auto* answer = std::get_if<RpcAnswer>(&outcome); answer && !answer->attachable.empty())
                             sessions->add_attachable(token, answer->attachable);
                         return command_reply(outcome);
                     });
}

}  // namespace tw::remote
