#pragma once
// The desktop client's 55 page commands: each with how it is run and its
// body, which reads its arguments in the table's order (injected values
// first, then the JSON keys) and carries out its operation.
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "service/commands/invocation.h"

namespace tw::commands {

enum class Run {
    at_once,   // answered on the thread that delivers the call (short work only)
    task,      // a task on the async run time's command threads
    blocking,  // a task that waits for a person, a server or the main thread
    search,    // a task whose turn among its window's searches is taken as the call arrives
};

struct Command {
    std::string_view name;
    Run run;
    Result (*body)(Invocation& call);
};

// The commands of each group, in the table's order.
std::span<const Command> mail_commands();          // accounts, folders, messages, compose, settings
std::span<const Command> window_file_commands();   // file dialogs, attachments, windows, the stash
std::span<const Command> job_remote_commands();    // background jobs and remote access
std::span<const Command> unlock_commands();        // unlock window and quitting
std::span<const Command> recovery_commands();      // the recovery key

// The command of exactly that name (same bytes, no case folding), or null.
const Command* find_command(std::string_view name);

// Every command name, for checks that the table is whole.
std::vector<std::string_view> command_names();

}  // namespace tw::commands
