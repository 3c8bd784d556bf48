// The page's settings commands, get_settings and set_setting: the settings
// that shape this computer's windows stay in remote.json's `layout`, every
// other one belongs to the mail and lives on the Host.
#include <array>
#include <map>
#include <span>
#include <string>

#include "base/error.h"
#include "viewer/rpc_call.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {

constexpr std::array<std::string_view, 6> kLocalKeys = {"columns",   "sort",       "layout",
                                                        "list_side", "list_stack", "reply_window"};
constexpr std::size_t kMaxLocalValueBytes = 100000;
constexpr const char* kCannotChangeText = "That setting cannot be changed";

bool is_local_key(std::string_view key) {
    for (std::string_view local : kLocalKeys)
        if (local == key) return true;
    return false;
}

nlohmann::ordered_json set_setting(const ViewerCall& call) {
    const auto key = call.arg<std::string>("key");
    const auto value = call.arg<std::string>("value");
    if (!is_local_key(key)) {
        // The Host measures and refuses what it does not take.
        (void)rpc_call(*call.state, call.platform, "set_setting", {{"key", key}, {"value", value}});
        return nullptr;
    }
    if (value.size() > kMaxLocalValueBytes) throw Error(kCannotChangeText);
    call.state->config.lock()->layout[key] = value;
    save_config(*call.state);
    return nullptr;
}

// The Host's settings when it answers an object of texts; else none, so
// that an unreachable Host still leaves this computer's own.
std::map<std::string, std::string> host_settings(const ViewerCall& call) {
    nlohmann::ordered_json answer;
    try {
        answer = rpc_call(*call.state, call.platform, "get_settings", nlohmann::ordered_json::object());
    } catch (const Error&) {
        return {};
    }
    std::map<std::string, std::string> settings;
    if (!answer.is_object()) return {};
    for (const auto& [key, value] : answer.items()) {
        if (!value.is_string()) return {};
        settings[key] = value.get<std::string>();
    }
    return settings;
}

nlohmann::ordered_json get_settings(const ViewerCall& call) {
    std::map<std::string, std::string> settings = host_settings(call);
    const std::map<std::string, std::string> local = call.state->config.lock()->layout;
    for (const auto& [key, value] : local) settings[key] = value;
    return settings;
}

constexpr std::array kCommands = {
    ViewerCommand{"get_settings", Run::task, get_settings},
    ViewerCommand{"set_setting", Run::task, set_setting},
};

}  // namespace

std::span<const ViewerCommand> settings_commands() { return kCommands; }

}  // namespace tw::viewer
