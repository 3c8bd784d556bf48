// The data commands of the page: accounts, folders, message lists, search
// and reading, message changes, compose and sending, settings. Their
// operations (with the desktop's scope of all accounts) come with the
// service layer; until then each reads its arguments and says so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/account.h"
#include "records/draft.h"
#include "records/view.h"
#include "service/commands/command_table.h"

namespace tw::commands {
namespace {

using Id = std::int64_t;
using IdList = std::vector<std::int64_t>;
using Text = std::string;
using MaybeId = std::optional<std::int64_t>;
using MaybeText = std::optional<std::string>;
using records::DraftInput;
using records::View;
constexpr Needs state = Needs::state;

// Account saves test the servers, folder changes reach the server, and
// sending speaks SMTP: those wait on the blocking pool.
constexpr Command kCommands[] = {
    {"get_accounts", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"save_account", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<records::AccountInput>(c, state, "input"); }},
    {"delete_account", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<Id, std::optional<bool>>(c, state, "id", "keepLocal"); }},
    {"get_folders", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"create_folder", Run::blocking,
     [](Invocation& c) -> Result {
         read_then_not_available<Id, Text, MaybeId, std::optional<bool>>(c, state, "accountId", "name", "parentId",
                                                                         "local");
     }},
    {"rename_folder", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<Id, Text>(c, state, "folderId", "name"); }},
    {"delete_folder", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<Id>(c, state, "folderId"); }},
    {"list_messages", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<View, Id, Id>(c, state, "view", "offset", "limit"); }},
    {"view_position", Run::task,
     [](Invocation& c) -> Result {
         read_then_not_available<View, MaybeId, MaybeText, MaybeText>(c, state, "view", "id", "field", "prefix");
     }},
    {"search_messages", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<Text, Id>(c, state, "query", "limit"); }},
    {"get_message", Run::task, [](Invocation& c) -> Result { read_then_not_available<Id>(c, state, "id"); }},
    {"suggest_contacts", Run::task, [](Invocation& c) -> Result { read_then_not_available<Text>(c, state, "q"); }},
    {"get_sync_status", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"sync_now", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"set_flag", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<IdList, Text, bool>(c, state, "ids", "flag", "value"); }},
    {"move_messages", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<IdList, Id>(c, state, "ids", "folderId"); }},
    {"move_to_role", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<IdList, Text>(c, state, "ids", "role"); }},
    {"compose_prepare", Run::task,
     [](Invocation& c) -> Result {
         read_then_not_available<Text, MaybeId, MaybeId, MaybeText>(c, state, "mode", "id", "accountId", "to");
     }},
    {"save_draft", Run::task, [](Invocation& c) -> Result { read_then_not_available<DraftInput>(c, state, "draft"); }},
    {"send_message", Run::blocking,
     [](Invocation& c) -> Result { read_then_not_available<DraftInput>(c, state, "draft"); }},
    {"discard_draft", Run::task, [](Invocation& c) -> Result { read_then_not_available<Id>(c, state, "id"); }},
    {"get_settings", Run::task, [](Invocation& c) -> Result { read_then_not_available<>(c, state); }},
    {"set_setting", Run::task,
     [](Invocation& c) -> Result { read_then_not_available<Text, Text>(c, state, "key", "value"); }},
};

}  // namespace

std::span<const Command> mail_commands() { return kCommands; }

}  // namespace tw::commands
