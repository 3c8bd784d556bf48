// The commands answered on the thread that receives the call: the
// connection record and the stash that carries values between windows.
#include <array>

#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {

nlohmann::ordered_json connection_info_command(const ViewerCall& call) { return connection_info(*call.state); }

nlohmann::ordered_json stash_put(const ViewerCall& call) { return call.state->stash.put(call.any_arg("value")); }

nlohmann::ordered_json stash_take(const ViewerCall& call) {
    std::optional<nlohmann::json> value = call.state->stash.take(call.arg<std::string>("key"));
    return value ? nlohmann::ordered_json(std::move(*value)) : nlohmann::ordered_json(nullptr);
}

constexpr std::array kCommands = {
    ViewerCommand{"connection_info", Run::at_once, connection_info_command},
    ViewerCommand{"stash_put", Run::at_once, stash_put},
    ViewerCommand{"stash_take", Run::at_once, stash_take},
};

}  // namespace

std::span<const ViewerCommand> local_state_commands() { return kCommands; }

}  // namespace tw::viewer
