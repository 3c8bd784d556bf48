#include "viewer/viewer_commands.h"

#include <exception>
#include <string>

#include "base/error.h"
#include "base/json_dump.h"
#include "records/command_args.h"

namespace tw::viewer {
namespace {

constexpr const char* kGenericFailureText = "Something went wrong";

struct Call {
    ViewerState& state;
    const shell::PageCall& page;

    template <class T>
    T arg(std::string_view key) const {
        return records::read_command_arg<T>(page.args, page.name, key);
    }
    // A required argument of any JSON value, null included.
    nlohmann::json any_arg(std::string_view key) const {
        return records::read_any_command_arg(page.args, page.name, key);
    }
};

// A command answered on the thread that receives the call: its result as
// JSON text.
struct ViewerCommand {
    std::string_view name;
    std::string (*body)(const Call& call);
};

std::string connection_info_command(const Call& call) { return dump_json_compact(connection_info(call.state)); }

std::string stash_put(const Call& call) {
    return dump_json_compact(nlohmann::json(call.state.stash.put(call.any_arg("value"))));
}

std::string stash_take(const Call& call) {
    const std::optional<nlohmann::json> value = call.state.stash.take(call.arg<std::string>("key"));
    return value ? dump_json_compact(*value) : "null";
}

constexpr ViewerCommand kViewerCommands[] = {
    {"connection_info", connection_info_command},
    {"stash_put", stash_put},
    {"stash_take", stash_take},
};

const ViewerCommand* find_command(std::string_view name) {
    for (const ViewerCommand& command : kViewerCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

void execute(const ViewerCommand& command, const Call& call) {
    try {
        call.page.reply.resolve_json(command.body(call));
    } catch (const Error& error) {
        call.page.reply.reject(error.message());
    } catch (const std::exception& error) {
        log_diagnostic("command " + call.page.name + " failed: " + error.what());
        call.page.reply.reject(kGenericFailureText);
    }
}

}  // namespace

bool viewer_invoke_handler(ViewerState& state, shell::PageCall& call) {
    const ViewerCommand* command = find_command(call.name);
    if (command == nullptr) return false;
    execute(*command, Call{state, call});
    return true;
}

std::vector<std::string_view> viewer_command_names() {
    std::vector<std::string_view> names;
    for (const ViewerCommand& command : kViewerCommands) names.push_back(command.name);
    return names;
}

}  // namespace tw::viewer
