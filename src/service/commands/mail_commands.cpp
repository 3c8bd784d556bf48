// The data commands of the page: accounts, folders, message lists, search
// and reading, message changes, compose and sending, settings. Each reads
// its arguments in the table's order and runs its operation with the
// desktop's scope of all accounts.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/account.h"
#include "records/codec.h"
#include "records/draft.h"
#include "records/view.h"
#include "service/account_operations.h"
#include "service/commands/command_table.h"
#include "service/compose_operations.h"
#include "service/folder_operations.h"
#include "service/message_changes.h"
#include "service/message_reading.h"
#include "service/settings_operations.h"

namespace tw::commands {
namespace {

using Id = std::int64_t;
using IdList = std::vector<std::int64_t>;
using Text = std::string;
using MaybeId = std::optional<std::int64_t>;
using MaybeText = std::optional<std::string>;
using records::DraftInput;
using records::View;

constexpr service::AccountScope desktop_scope{};  // the page sees every account

// Skipping past the end of a list answers an empty page, however far.
constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();

// For results that write_compact can write; results already built as JSON values go through
// json_result instead.
template <class T>
Result record_result(const T& value) {
    return records::write_compact(value);
}

Result get_accounts(Invocation& c) {
    // The shared_ptr returned by state() is a temporary that lives to the end of the full
    // expression, so the state outlasts both the query and the writing of its result.
    return record_result(service::get_accounts(*c.state(), desktop_scope));
}

Result save_account(Invocation& c) {
    // The state is taken in a statement of its own, before any argument: a call made before the
    // mail is open is refused for that reason even if its input is malformed too. The local
    // shared_ptr also keeps the state alive until the body returns.
    auto app_state = c.state();
    return record_result(service::save_account(*app_state, desktop_scope, c.arg<records::AccountInput>("input")));
}

Result delete_account(Invocation& c) {
    auto app_state = c.state();
    const auto id = c.arg<Id>("id");
    // Missing, null and false all end up as false through value_or below; only an explicit true
    // keeps the local copy.
    const auto keep_local = c.arg<std::optional<bool>>("keepLocal");
    service::delete_account(*app_state, desktop_scope, id, keep_local.value_or(false));
    return null_result();
}

Result get_folders(Invocation& c) {
    return record_result(service::get_folders(*c.state(), desktop_scope));
}

Result create_folder(Invocation& c) {
    auto app_state = c.state();
    // Each argument gets its own statement because C++ leaves the evaluation order of function
    // arguments open. Read inside the call below, a request with both a bad accountId and a bad
    // name could be refused for either one; this way accountId is named first.
    const auto account_id = c.arg<Id>("accountId");
    const auto name = c.arg<Text>("name");
    const auto parent_id = c.arg<MaybeId>("parentId");
    const auto local = c.arg<std::optional<bool>>("local");
    return record_result(
        service::create_folder(*app_state, desktop_scope, account_id, name, parent_id, local.value_or(false)));
}

Result rename_folder(Invocation& c) {
    auto app_state = c.state();
    const auto folder_id = c.arg<Id>("folderId");
    // Only one read is left inside the call, so the order stays fixed: folderId has already been
    // read when name is.
    service::rename_folder(*app_state, desktop_scope, folder_id, c.arg<Text>("name"));
    return null_result();
}

Result delete_folder(Invocation& c) {
    auto app_state = c.state();
    service::delete_folder(*app_state, desktop_scope, c.arg<Id>("folderId"));
    return null_result();
}

Result list_messages(Invocation& c) {
    auto app_state = c.state();
    const auto view = c.arg<View>("view");
    const auto offset = c.arg_in_range("offset", 0, kLargestOffset);
    // Out-of-range values are refused, not clamped: a limit of kMaxPageRows passes, one more
    // throws before the list is read, and 0 is accepted. The same holds for a negative offset.
    const auto limit = c.arg_in_range("limit", 0, service::kMaxPageRows);
    return record_result(service::list_messages(*app_state, desktop_scope, view, offset, limit));
}

Result view_position(Invocation& c) {
    auto app_state = c.state();
    const auto view = c.arg<View>("view");
    // Only the view is required. The other three reach the service as empty optionals when missing
    // or null, so it can tell an absent prefix from an empty one.
    const auto id = c.arg<MaybeId>("id");
    const auto field = c.arg<MaybeText>("field");
    const auto prefix = c.arg<MaybeText>("prefix");
    const auto found = service::view_position(*app_state, desktop_scope, view, id, field, prefix);
    if (!found) return null_result();
    // A pair in fixed order, position first: message 340 at position 12 is answered as [12,340].
    // No match is null, not an empty array.
    return json_result(nlohmann::json::array({found->position, found->message_id}));
}

Result search_messages(Invocation& c) {
    auto app_state = c.state();
    const auto query = c.arg<Text>("query");
    const auto limit = c.arg_in_range("limit", 0, service::kMaxSearchResults);
    // The dispatcher claimed this turn as the call arrived. Passing it on keeps the search in
    // arrival order among its window's searches, even if a command thread picked it up late.
    if (const auto& turn = c.search_turn())
        return record_result(service::search_messages(*app_state, desktop_scope, query, limit, *turn));
    // Reached when the mail was not yet open as the call arrived, so no turn could be claimed, but
    // had opened by the time state() ran above. The service is then given the window's label in
    // place of a turn.
    return record_result(service::search_messages(*app_state, desktop_scope, query, limit, c.window()));
}

Result get_message(Invocation& c) {
    auto app_state = c.state();
    return record_result(service::get_message(*app_state, desktop_scope, c.arg<Id>("id")));
}

Result suggest_contacts(Invocation& c) {
    auto app_state = c.state();
    return record_result(service::suggest_contacts(*app_state, desktop_scope, c.arg<Text>("q")));
}

Result get_sync_status(Invocation& c) {
    // Made an array explicitly: a default-constructed JSON value is null, so an empty status list
    // would otherwise be answered as null instead of [].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& status : service::get_sync_status(*c.state(), desktop_scope)) list.push_back(std::move(status));
    return json_result(list);
}

Result sync_now(Invocation& c) {
    service::sync_now(*c.state(), desktop_scope);
    return null_result();
}

Result set_flag(Invocation& c) {
    auto app_state = c.state();
    const auto ids = c.arg<IdList>("ids");
    const auto flag = c.arg<Text>("flag");
    // Required, unlike the optional switches of the folder and account commands: a call without it
    // is refused rather than taken as clearing the flag.
    const auto value = c.arg<bool>("value");
    service::set_flag(*app_state, desktop_scope, ids, flag, value);
    return null_result();
}

Result move_messages(Invocation& c) {
    auto app_state = c.state();
    // The whole list is converted before the service is called, and so is folderId below, so an
    // argument that does not read refuses the call with no message moved.
    const auto ids = c.arg<IdList>("ids");
    service::move_messages(*app_state, desktop_scope, ids, c.arg<Id>("folderId"));
    return null_result();
}

Result move_to_role(Invocation& c) {
    auto app_state = c.state();
    const auto ids = c.arg<IdList>("ids");
    service::move_to_role(*app_state, desktop_scope, ids, c.arg<Text>("role"));
    return null_result();
}

Result compose_prepare(Invocation& c) {
    auto app_state = c.state();
    // Mode alone is required; id, accountId and to may each be missing or null and are handed on
    // as empty optionals, leaving it to the service which of them the mode needs.
    const auto mode = c.arg<Text>("mode");
    const auto id = c.arg<MaybeId>("id");
    const auto account_id = c.arg<MaybeId>("accountId");
    const auto to = c.arg<MaybeText>("to");
    return record_result(service::compose_prepare(*app_state, desktop_scope, mode, id, account_id, to));
}

Result save_draft(Invocation& c) {
    auto app_state = c.state();
    return json_result(nlohmann::json(service::save_draft(*app_state, desktop_scope, c.arg<DraftInput>("draft"))));
}

// null once everything is done; when the message went out but filing it
// here did not all succeed, {"warnings": [texts]} for the page to show
// instead of an error that would invite sending it again.
Result send_message(Invocation& c) {
    auto app_state = c.state();
    // An Error thrown here leaves the body and the dispatcher rejects the call with its text. A
    // returned report resolves the call even when it carries warnings, and that difference is how
    // the page tells a failed send from one that went out.
    const auto report = service::send_message(*app_state, desktop_scope, c.arg<DraftInput>("draft"));
    if (report.warnings.empty()) return null_result();
    return json_result(nlohmann::ordered_json{{"warnings", report.warnings}});
}

Result discard_draft(Invocation& c) {
    auto app_state = c.state();
    service::discard_draft(*app_state, desktop_scope, c.arg<Id>("id"));
    return null_result();
}

Result get_settings(Invocation& c) {
    const auto settings = service::get_settings(*c.state(), desktop_scope);
    return json_result(nlohmann::json(settings));
}

Result set_setting(Invocation& c) {
    auto app_state = c.state();
    const auto key = c.arg<Text>("key");
    // Read as text whatever the key, so a numeric setting has to arrive as the string "5"; the
    // JSON number 5 is of the wrong type and is refused.
    const auto value = c.arg<Text>("value");
    service::set_setting(*app_state, desktop_scope, key, value);
    return null_result();
}

// Account saves test the servers, folder changes reach the server, role
// folders (a draft's among them) may have to be made there, and sending
// speaks SMTP: those wait on the blocking pool.
constexpr Command kCommands[] = {
    {"get_accounts", Run::task, get_accounts},
    {"save_account", Run::blocking, save_account},
    {"delete_account", Run::task, delete_account},
    {"get_folders", Run::task, get_folders},
    {"create_folder", Run::blocking, create_folder},
    {"rename_folder", Run::blocking, rename_folder},
    {"delete_folder", Run::blocking, delete_folder},
    {"list_messages", Run::task, list_messages},
    {"view_position", Run::task, view_position},
    {"search_messages", Run::search, search_messages},
    {"get_message", Run::task, get_message},
    {"suggest_contacts", Run::task, suggest_contacts},
    {"get_sync_status", Run::task, get_sync_status},
    {"sync_now", Run::task, sync_now},
    {"set_flag", Run::task, set_flag},
    {"move_messages", Run::task, move_messages},
    {"move_to_role", Run::blocking, move_to_role},
    {"compose_prepare", Run::task, compose_prepare},
    {"save_draft", Run::blocking, save_draft},
    {"send_message", Run::blocking, send_message},
    {"discard_draft", Run::task, discard_draft},
    {"get_settings", Run::task, get_settings},
    {"set_setting", Run::task, set_setting},
};

}  // namespace

// The span points into a constant array with static storage, which find_command relies on: it
// keeps pointers to these entries for the life of the program. A table built inside this function
// would leave them dangling.
std::span<const Command> mail_commands() { return kCommands; }

}  // namespace tw::commands
