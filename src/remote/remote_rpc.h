#pragma once
// The command channel of a signed-in remote viewer: the 21 mail commands it
// may run, each the same operation the desktop page runs, under the
// session's accounts as scope. Account changes, the desktop's own settings
// and everything else of the desktop page are simply not in the table.
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/draft.h"
#include "state/app_state.h"

namespace tw::remote {

// Canonical paths of the files one session may attach: its uploads and the
// attachments of the drafts prepared for it.
using AttachableSet = std::set<std::filesystem::path>;

// Who runs a command: what the session table answers for its token.
struct RemoteCaller {
    std::vector<std::int64_t> accounts;  // the scope; possibly empty
    AttachableSet attachable;            // a copy, taken with the accounts
    std::string session_id;              // a newer search of the same session replaces an older one
};

// A command's answer: its value as JSON text, and the files that became
// attachable for the session (compose_prepare's attachments; else none).
struct RpcAnswer {
    std::string value;
    std::vector<std::filesystem::path> attachable;
};

// The answer, or the error text for the viewer (400).
using RpcOutcome = std::variant<RpcAnswer, std::string>;

// The command names, in the order of the table.
std::span<const std::string_view> remote_command_names();

// Runs `command` with `args` for `caller`, blocking (database, IMAP, SMTP,
// files). Error texts: "Unknown request" for a name not in the table
// (compared byte for byte), "Unexpected request: <reader's text>" for
// arguments that do not fit the command's record, the attachment refusal of
// check_session_attachments, or the operation's own text. Writing the value
// cannot fail (bad UTF-8 comes out as U+FFFD). Anything else the work throws
// (not a user's text) propagates.
RpcOutcome remote_rpc(state::AppState& state, const RemoteCaller& caller, std::string_view command,
                      const nlohmann::json& args);

// Every attachment of the draft must resolve (absolute, links followed) to a
// file in `attachable`. Throws Error "<name> can no longer be attached.
// Remove it and attach it again." for the first that does not.
void check_session_attachments(const records::DraftInput& draft, const AttachableSet& attachable);

}  // namespace tw::remote
