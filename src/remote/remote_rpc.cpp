/*
 * Answers remote commands by name: a fixed table leads from the name to a small function that
 * reads the arguments it needs into a record, calls the service layer and writes the result as
 * compact JSON. remote_rpc builds one Call per request, and each handler passes the Call's account
 * scope on to the service. An Error thrown by a handler becomes the outcome's text. Files take a
 * path of their own: compose_prepare reports which files the session may attach, and saving or
 * sending checks the draft against the session's set.
 */
#include "remote/remote_rpc.h"

#include <array>
#include <optional>
#include <utility>

#include "base/error.h"
#include "records/args.h"
#include "records/codec.h"
#include "service/account_operations.h"
#include "service/compose_operations.h"
#include "service/folder_operations.h"
#include "service/message_changes.h"
#include "service/message_reading.h"
#include "service/settings_operations.h"
#include "state/attachable_files.h"

namespace tw::remote {
namespace {

// One command's run: the state, the caller and its scope, the arguments.
struct Call {
    // The state, the caller and the arguments are references, so a Call must not outlive the
    // remote_rpc call that built it; a handler must not keep it for later work.
    state::AppState& state;
    const RemoteCaller& caller;
    // Comes from the caller's accounts, never from the arguments, so an account id in a request
    // cannot widen it.
    const service::AccountScope scope;
    const nlohmann::json& args;

    // The arguments as the command's record.
    template <class R>
    R record() const {
        // A reading failure is rethrown as Error, the type remote_rpc turns into the outcome's
        // text, so malformed arguments are answered like any other failed command.
        try {
            return records::read_value<R>(args);
        } catch (const records::ReadError& error) {
            throw Error(std::string("Unexpected request: ") + error.what());
        }
    }
};

using Run = RpcAnswer (*)(const Call&);

// The second member lists files the session may attach from now on. It is empty here, and
// compose_prepare is the one handler that fills it.
template <class T>
RpcAnswer record_answer(const T& value) {
    return {records::write_compact(value), {}};
}

RpcAnswer json_answer(const nlohmann::json& value) { return {dump_json_compact(value), {}}; }

// A command without a result still answers with valid JSON, the literal null, rather than an empty
// body.
RpcAnswer null_answer() { return {"null", {}}; }

RpcAnswer get_accounts(const Call& c) { return record_answer(service::get_accounts(c.state, c.scope)); }

RpcAnswer get_folders(const Call& c) { return record_answer(service::get_folders(c.state, c.scope)); }

RpcAnswer create_folder(const Call& c) {
    // The arguments are read in full before the service is called, here and in the other handlers
    // that take any, so a malformed request changes nothing.
    const auto a = c.record<records::CreateFolder>();
    return record_answer(service::create_folder(c.state, c.scope, a.accountId, a.name, a.parentId, a.local));
}

RpcAnswer rename_folder(const Call& c) {
    const auto a = c.record<records::RenameFolder>();
    service::rename_folder(c.state, c.scope, a.folderId, a.name);
    return null_answer();
}

RpcAnswer delete_folder(const Call& c) {
    service::delete_folder(c.state, c.scope, c.record<records::FolderId>().folderId);
    return null_answer();
}

RpcAnswer list_messages(const Call& c) {
    const auto a = c.record<records::ListMessages>();
    return record_answer(service::list_messages(c.state, c.scope, a.view, a.offset, a.limit));
}

RpcAnswer view_position(const Call& c) {
    const auto a = c.record<records::ViewPosition>();
    const auto found = service::view_position(c.state, c.scope, a.view, a.id, a.field, a.prefix);
    // Finding nothing is an answer, not an error. A match is sent as an array of two, the position
    // first and the message id second, and that order is part of the reply's format.
    if (!found) return null_answer();
    return json_answer(nlohmann::json::array({found->position, found->message_id}));
}

RpcAnswer search_messages(const Call& c) {
    const auto a = c.record<records::Search>();
    // Searches take turns per window on the desktop, per session here.
    const std::string turn = "remote:" + c.caller.session_id;
    return record_answer(service::search_messages(c.state, c.scope, a.query, a.limit, turn));
}

RpcAnswer get_message(const Call& c) {
    return record_answer(service::get_message(c.state, c.scope, c.record<records::Id>().id));
}

RpcAnswer set_flag(const Call& c) {
    const auto a = c.record<records::SetFlag>();
    service::set_flag(c.state, c.scope, a.ids, a.flag, a.value);
    return null_answer();
}

RpcAnswer move_messages(const Call& c) {
    const auto a = c.record<records::MoveMessages>();
    service::move_messages(c.state, c.scope, a.ids, a.folderId);
    return null_answer();
}

RpcAnswer move_to_role(const Call& c) {
    const auto a = c.record<records::MoveToRole>();
    service::move_to_role(c.state, c.scope, a.ids, a.role);
    return null_answer();
}

// The prepared draft's attachments (a forward's, a reopened draft's) become
// the session's to save or send without uploading them again.
RpcAnswer compose_prepare(const Call& c) {
    const auto a = c.record<records::ComposePrepare>();
    const records::PreparedDraft draft = service::compose_prepare(c.state, c.scope, a.mode, a.id, a.accountId, a.to);
    // The draft is written out before its files are looked at. An attachment that is no longer a
    // regular file therefore still shows in the draft and is only left out of `attachable`; saving
    // or sending while the file is missing then fails in check_session_attachments.
    RpcAnswer answer = record_answer(draft);
    for (const records::AttachIn& attachment : draft.attachments) {
        if (auto real = state::canonical_regular_file(attachment.path)) answer.attachable.push_back(std::move(*real));
    }
    return answer;
}

// A draft of this session may attach only what was given to this session.
records::DraftInput session_draft(const Call& c) {
    records::DraftInput draft = c.record<records::Draft>().draft;
    // Both save_draft and send_message get their draft through here, so the service sees no
    // attachment that has not passed this check. A new command that takes a draft needs to do the
    // same.
    check_session_attachments(draft, c.caller.attachable);
    return draft;
}

RpcAnswer save_draft(const Call& c) {
    const records::DraftInput draft = session_draft(c);
    return json_answer(service::save_draft(c.state, c.scope, draft));
}

// null once everything is done; when the message went out but filing it
// did not all succeed, {"warnings": [texts]}, as the desktop page gets it,
// rather than an error that would invite sending it again.
RpcAnswer send_message(const Call& c) {
    const records::DraftInput draft = session_draft(c);
    const service::SendReport report = service::send_message(c.state, c.scope, draft);
    if (report.warnings.empty()) return null_answer();
    return json_answer(nlohmann::json{{"warnings", report.warnings}});
}

RpcAnswer discard_draft(const Call& c) {
    service::discard_draft(c.state, c.scope, c.record<records::Id>().id);
    return null_answer();
}

RpcAnswer suggest_contacts(const Call& c) {
    return record_answer(service::suggest_contacts(c.state, c.scope, c.record<records::Query>().q));
}

RpcAnswer sync_now(const Call& c) {
    service::sync_now(c.state, c.scope);
    return null_answer();
}

RpcAnswer get_sync_status(const Call& c) {
    // ordered_json keeps the fields of each status in the order they were written, while plain
    // json sorts them by key. That is why the list does not go through json_answer, whose
    // parameter is plain json.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& status : service::get_sync_status(c.state, c.scope)) list.push_back(std::move(status));
    return {dump_json_compact(list), {}};
}

RpcAnswer get_settings(const Call& c) { return json_answer(nlohmann::json(service::get_settings(c.state, c.scope))); }

RpcAnswer set_setting(const Call& c) {
    const auto a = c.record<records::SetSetting>();
    service::set_setting(c.state, c.scope, a.key, a.value);
    return null_answer();
}

// `name` is matched exactly, case included, with what the caller sends. It is a view, so it must
// refer to text that lives as long as the table, such as a literal.
struct Command {
    std::string_view name;
    Run run;
};

// Keep the size in step with the entries. One entry too many does not compile, but one too few
// does, and leaves a last element with an empty name and a null function, which an empty command
// name would then find.
constexpr std::array<Command, 21> kCommands{{
    {"get_accounts", get_accounts},
    {"get_folders", get_folders},
    {"create_folder", create_folder},
    {"rename_folder", rename_folder},
    {"delete_folder", delete_folder},
    {"list_messages", list_messages},
    {"view_position", view_position},
    {"search_messages", search_messages},
    {"get_message", get_message},
    {"set_flag", set_flag},
    {"move_messages", move_messages},
    {"move_to_role", move_to_role},
    {"compose_prepare", compose_prepare},
    {"save_draft", save_draft},
    {"send_message", send_message},
    {"discard_draft", discard_draft},
    {"suggest_contacts", suggest_contacts},
    {"sync_now", sync_now},
    {"get_sync_status", get_sync_status},
    {"get_settings", get_settings},
    {"set_setting", set_setting},
}};

// Built from kCommands at compile time, so the names given out and the commands that run cannot
// drift apart. Its static storage lets remote_command_names return a span without copying.
constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
    std::array<std::string_view, kCommands.size()> names{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
    return names;
}();

const Command* find_command(std::string_view name) {
    // A plain walk is enough for a table this small; if a name were entered twice, the first entry
    // would win.
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace

std::span<const std::string_view> remote_command_names() { return kNames; }

RpcOutcome remote_rpc(state::AppState& state, const RemoteCaller& caller, std::string_view command,
                      const nlohmann::json& args) {
    const Command* found = find_command(command);
    // An unknown name is answered before the arguments are touched, so their shape does not matter
    // in that case.
    if (found == nullptr) return std::string("Unknown request");
    const Call call{state, caller, service::AccountScope(caller.accounts), args};
    try {
        // An answer and an error text are different types in RpcOutcome, so the caller can tell
        // success from failure without looking into the text.
        return found->run(call);
    } catch (const Error& error) {
        return std::string(error.message());
    }
}

// Compares canonical paths, the form compose_prepare reports, so a path spelled another way is
// judged by the file it leads to. The first attachment that fails ends the check with its name in
// the message, and a draft without attachments passes.
void check_session_attachments(const records::DraftInput& draft, const AttachableSet& attachable) {
    for (const records::AttachIn& attachment : draft.attachments) {
        const auto real = state::canonical_regular_file(attachment.path);
        // A file that has disappeared since it was attached gives no path and is refused like one
        // the session was never given; testing that first also keeps the empty optional from being
        // read.
        if (!real || !attachable.contains(*real))
            throw Error(attachment.name + " can no longer be attached. Remove it and attach it again.");
    }
}

}  // namespace tw::remote
