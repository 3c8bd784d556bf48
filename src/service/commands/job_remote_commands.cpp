// The commands of the background jobs (export, import, backup, restore and
// their progress) and of remote access. Their operations come with the jobs
// and with the remote access server; until then each reads its arguments
// and says so.
#include <cstdint>
#include <string>
#include <vector>

#include "service/commands/command_table.h"

namespace tw::commands {
namespace {

using IdList = std::vector<std::int64_t>;
using Text = std::string;
constexpr Needs state = Needs::state;
constexpr Needs nothing = Needs::nothing;

// Picking files waits for the user on the blocking pool.
constexpr Command kCommands[] = {
    {"import_mail", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<std::int64_t>(c, state, "folderId"); }},
    {"export_mail", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<IdList, Text>(c, state, "folderIds", "format"); }},
    {"backup_pick", Run::blocking, [](Invocation& c) -> Result { read_then_not_available<>(c, nothing); }},
    {"backup_create", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<Text>(c, state, "password"); }},
    {"backup_restore", Run::task, [](Invocation& c) -> Result { read_then_not_available<Text>(c, state, "password"); }},
    {"remote_status", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"remote_configure", Run::task,
     [](Invocation& c) -> Result {
         read_then_not_available<bool, std::uint16_t, bool>(c, state, "enabled", "port", "lanOnly");
     }},
    {"remote_disconnect", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<Text>(c, state, "deviceId"); }},
    {"remote_new_certificate", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"job_status", Run::at_once, [](Invocation& c) -> Result { read_then_not_available<>(c, nothing); }},
    {"job_dismiss", Run::at_once, [](Invocation& c) -> Result { read_then_not_available<>(c, nothing); }},
    {"job_cancel", Run::at_once, [](Invocation& c) -> Result { read_then_not_available<>(c, nothing); }},
};

}  // namespace

std::span<const Command> job_remote_commands() { return kCommands; }

}  // namespace tw::commands
