// The commands that reach the user's files and the program's windows: file,
// picture and attachment dialogs, the stash of values handed between
// windows, secondary windows and web links. Their operations come with the
// dialogs and secondary windows; until then each reads its arguments and
// says so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/commands/command_table.h"

namespace tw::commands {
namespace {

using Id = std::int64_t;
using Text = std::string;
using MaybeId = std::optional<std::int64_t>;
using MaybeText = std::optional<std::string>;
constexpr Needs state = Needs::state;
constexpr Needs nothing = Needs::nothing;

Result stash_put(Invocation& c) {
    c.state();
    c.any_arg("value");
    not_available();
}

// Dialogs wait for the user on the blocking pool.
constexpr Command kCommands[] = {
    {"open_attachment", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<Id, std::uint64_t>(c, state, "id", "index"); }},
    {"save_attachment", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<Id, std::uint64_t>(c, state, "id", "index"); }},
    {"pick_attachments", Run::blocking, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"file_info", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<std::vector<Text>>(c, state, "paths"); }},
    {"pick_image", Run::blocking, [](Invocation& c) -> Result { read_then_not_available<>(c, nothing); }},
    {"stash_put", Run::task, stash_put},
    {"stash_take", Run::task, [](Invocation& c) -> Result { read_then_not_available<Text>(c, state, "key"); }},
    {"open_compose", Run::task,
     [](Invocation& c) -> Result {
         read_then_not_available<Text, MaybeId, MaybeId, MaybeText, MaybeText>(c, nothing, "mode", "id", "accountId",
                                                                                "to", "stash");
     }},
    {"open_message_window", Run::task, [](Invocation& c) -> Result { read_then_not_available<Id>(c, nothing, "id"); }},
    {"close_window", Run::task, [](Invocation& c) -> Result { read_then_not_available<Text>(c, nothing, "label"); }},
    {"open_external", Run::task, [](Invocation& c) -> Result { read_then_not_available<Text>(c, nothing, "url"); }},
};

}  // namespace

std::span<const Command> window_file_commands() { return kCommands; }

}  // namespace tw::commands
