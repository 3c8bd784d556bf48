/*
 * Finds the command a page call names, runs it and answers the call. The groups' tables are joined
 * into one list, searched by exact name. A command runs on the calling thread or as a platform
 * task, and both ways end in execute, which turns the body's result or exception into the reply.
 */
#include "viewer/viewer_commands.h"

#include <array>
#include <exception>
#include <string>

#include "base/error.h"
#include "base/json_dump.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {

constexpr const char* kGenericFailureText = "Something went wrong";

std::vector<const ViewerCommand*> all_commands() {
    std::vector<const ViewerCommand*> all;
    for (std::span<const ViewerCommand> group : {local_state_commands(), connection_commands(), forwarded_commands(),
                                                 settings_commands(), attachment_commands(), upload_commands(),
                                                 window_commands()}) {
        for (const ViewerCommand& command : group) all.push_back(&command);
    }
    return all;
}

const ViewerCommand* find_command(std::string_view name) {
    // Built at the first call and kept for the whole run, so every group's table must have static
    // lifetime: the list holds pointers into it.
    static const std::vector<const ViewerCommand*> commands = all_commands();
    for (const ViewerCommand* command : commands) {
        if (command->name == name) return command;
    }
    return nullptr;
}

// Answers the call once: the result as JSON, or the error's text.
void execute(const ViewerCommand& command, const ViewerCall& call) {
    try {
        // A command with a text_body is answered by it even if body is set too; its text is passed
        // on without another dump.
        call.page.reply.resolve_json(command.text_body != nullptr ? command.text_body(call)
                                                                  : dump_json_compact(command.body(call)));
    } catch (const Error& error) {
        call.page.reply.reject(error.message());
    } catch (const std::exception& error) {
        // The details go to the log alone; the page gets the general text.
        log_diagnostic("command " + call.page.name + " failed: " + error.what());
        call.page.reply.reject(kGenericFailureText);
    } catch (...) {
        log_diagnostic("command " + call.page.name + " failed");
        call.page.reply.reject(kGenericFailureText);
    }
}

}  // namespace

bool viewer_invoke_handler(const std::shared_ptr<ViewerState>& state, ViewerPlatform& platform,
                           shell::PageCall& call) {
    const ViewerCommand* command = find_command(call.name);
    // Tested before the move below, so an unknown call goes back to the shell whole.
    if (command == nullptr) return false;
    // Shared because the task outlives this function and std::function needs a copyable target.
    // The platform is held by reference and must outlive the task.
    auto invocation = std::make_shared<ViewerCall>(ViewerCall{state, platform, std::move(call)});
    switch (command->run) {
    case Run::at_once: execute(*command, *invocation); break;
    case Run::task: platform.spawn([command, invocation] { execute(*command, *invocation); }); break;
    }
    return true;
}

std::vector<std::string_view> viewer_command_names() {
    std::vector<std::string_view> names;
    for (const ViewerCommand* command : all_commands()) names.push_back(command->name);
    return names;
}

}  // namespace tw::viewer
