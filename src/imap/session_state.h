#pragma once
// The session's states and what each command does to them (RFC 3501
// section 3): which commands a state allows, and the state after a command
// succeeded or failed. A broken session (lost connection, time-out,
// unreadable reply) takes no further command.
#include <string_view>

namespace tw::imap {

enum class SessionState {
    not_authenticated,
    authenticated,
    selected,
    idling,
    logged_out,
    broken,
};

enum class CommandKind {
    capability,
    starttls,
    login,
    authenticate,
    list,
    select,
    create,
    delete_mailbox,
    rename,
    subscribe,
    append,
    idle,
    idle_done,
    uid_fetch,
    uid_store,
    uid_copy,
    uid_move,
    uid_expunge,
    uid_search,
    expunge,
    logout,
};

std::string_view state_name(SessionState state);

// Whether `command` may be sent in `state`.
bool command_allowed(SessionState state, CommandKind command);

// The state after `command` completed with a tagged OK (`ok`) or NO/BAD.
SessionState state_after(SessionState state, CommandKind command, bool ok);

}  // namespace tw::imap
