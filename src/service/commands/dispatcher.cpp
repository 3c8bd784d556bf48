#include "service/commands/dispatcher.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/memory_tuning.h"
#include "service/commands/command_table.h"

namespace tw::commands {
namespace {

constexpr const char* kGenericFailureText = "Something went wrong";

// Answers the call with the result; true when the answer was large.
bool resolve_with(const Command& command, Invocation& call) {
    const Result result = command.body(call);
    call.reply().resolve_json(result);
    return result.size() >= kLargeAnswerBytes;
}

// Runs the command and answers its call once: the result as JSON, or the
// error's top-level text only. A large answer is followed by giving the
// memory it and its rows took back to the system.
void execute(const Command& command, Invocation& call) {
    try {
        if (resolve_with(command, call)) give_back_freed_memory();
    } catch (const Error& error) {
        call.reply().reject(error.message());
    } catch (const std::exception& error) {
        log_diagnostic("command " + call.name() + " failed: " + error.what());
        call.reply().reject(kGenericFailureText);
    } catch (...) {
        log_diagnostic("command " + call.name() + " failed");
        call.reply().reject(kGenericFailureText);
    }
}

std::vector<const Command*> all_commands() {
    std::vector<const Command*> all;
    for (auto group : {mail_commands(), window_file_commands(), job_remote_commands(), unlock_commands(),
                       recovery_commands()}) {
        for (const Command& command : group) all.push_back(&command);
    }
    return all;
}

}  // namespace

const Command* find_command(std::string_view name) {
    static const std::vector<const Command*> commands = all_commands();
    for (const Command* command : commands) {
        if (command->name == name) return command;
    }
    return nullptr;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command* command : all_commands()) names.push_back(command->name);
    return names;
}

bool invoke_handler(app::Desktop& desktop, shell::PageCall& call) {
    const Command* command = find_command(call.name);
    if (command == nullptr) return false;
    auto invocation = std::make_shared<Invocation>(desktop, call.name, std::move(call.args), call.reply);
    switch (command->run) {
    case Run::at_once: execute(*command, *invocation); break;
    case Run::task: desktop.runtime().spawn([command, invocation] { execute(*command, *invocation); }); break;
    case Run::blocking:
        desktop.runtime().spawn_blocking([command, invocation] { execute(*command, *invocation); });
        break;
    case Run::search:
        // Taken now, not once a command thread is free: with every thread
        // busy, the window's older search would otherwise run on to its end
        // before this one could tell it to stop.
        invocation->claim_search_turn();
        desktop.runtime().spawn([command, invocation] { execute(*command, *invocation); });
        break;
    }
    return true;
}

}  // namespace tw::commands
