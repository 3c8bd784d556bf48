// The page's command "rpc", which carries every mail command the viewer
// does not serve itself to the Host.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "viewer/connection_commands.h"
#include "viewer/event_watch.h"
#include "viewer/host_client.h"
#include "viewer/rpc_call.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {

// The Host's own text for a command it does not have.
constexpr const char* kUnknownRequestText = "Unknown request";
constexpr const char* kSignedOutText = "signed-out";
constexpr std::size_t kMaxCommandName = 32;

// A name goes into the request's path as it is: only one that could be a
// command leaves this computer.
bool command_name_fits(std::string_view cmd) {
    if (cmd.empty() || cmd.size() > kMaxCommandName) return false;
    for (const char c : cmd)
        if ((c < 'a' || c > 'z') && c != '_') return false;
    return true;
}

JsonTextResult send_command(const HostSession& session, std::string_view cmd, const nlohmann::ordered_json& args) {
    JsonRequest request;
    request.method = JsonRequest::Method::post;
    request.url = session.base_url + "/v1/rpc/" + std::string(cmd);
    request.token = session.token;
    request.body = args;
    request.timeout = host_timeouts::rpc;
    return session.client->send_json_text(request);
}

[[noreturn]] void sign_out(ViewerState& state, ViewerPlatform& platform, std::uint64_t seen) {
    end_refused_session(state, platform, seen);
    throw Error(kSignedOutText);
}

std::string rpc(const ViewerCall& call) {
    return rpc_call_text(*call.state, call.platform, call.arg<std::string>("cmd"), call.any_arg("args"));
}

constexpr std::array kCommands = {
    ViewerCommand{"rpc", Run::task, nullptr, rpc},
};

}  // namespace

std::string rpc_call_text(ViewerState& state, ViewerPlatform& platform, std::string_view cmd,
                          const nlohmann::ordered_json& args) {
    if (!command_name_fits(cmd)) throw Error(kUnknownRequestText);
    for (int attempt = 1;; ++attempt) {
        const SessionSeen seen = session_seen(state);
        if (!seen.session) throw Error(kSignedOutText);
        JsonTextResult result = send_command(*seen.session, cmd, args);
        if (auto* value = std::get_if<JsonText>(&result)) return std::move(value->text);
        const HostError& error = std::get<HostError>(result);
        if (error.transport()) emit_remote_status(platform, "lost");
        if (!error.signed_out()) throw Error(error.text());
        if (attempt > 1) sign_out(state, platform, seen.generation);
        try {
            resume_session_after(state, platform, seen.generation);
        } catch (const Error&) {
            sign_out(state, platform, seen.generation);  // the resume's own text is not the page's concern
        }
    }
}

nlohmann::ordered_json rpc_call(ViewerState& state, ViewerPlatform& platform, std::string_view cmd,
                                const nlohmann::ordered_json& args) {
    return nlohmann::ordered_json::parse(rpc_call_text(state, platform, cmd, args));
}

std::span<const ViewerCommand> forwarded_commands() { return kCommands; }

}  // namespace tw::viewer
