#include "imap/session_state.h"

namespace tw::imap {
namespace {

bool needs_selected(CommandKind command) {
    switch (command) {
    case CommandKind::uid_fetch:
    case CommandKind::uid_store:
    case CommandKind::uid_copy:
    case CommandKind::uid_move:
    case CommandKind::uid_expunge:
    case CommandKind::uid_search:
    case CommandKind::expunge:
    // The client idles only on a selected mailbox, to hear of its new mail.
    case CommandKind::idle: return true;
    default: return false;
    }
}

bool signs_in(CommandKind command) {
    return command == CommandKind::starttls || command == CommandKind::login ||
           command == CommandKind::authenticate;
}

}  // namespace

std::string_view state_name(SessionState state) {
    switch (state) {
    case SessionState::not_authenticated: return "not authenticated";
    case SessionState::authenticated: return "authenticated";
    case SessionState::selected: return "selected";
    case SessionState::idling: return "idling";
    case SessionState::logged_out: return "logged out";
    case SessionState::broken: return "broken";
    }
    return "unknown";
}

bool command_allowed(SessionState state, CommandKind command) {
    switch (state) {
    case SessionState::not_authenticated:
        return command == CommandKind::capability || command == CommandKind::logout || signs_in(command);
    case SessionState::authenticated:
        return !signs_in(command) && !needs_selected(command) && command != CommandKind::idle_done;
    case SessionState::selected:
        return !signs_in(command) && command != CommandKind::idle_done;
    case SessionState::idling: return command == CommandKind::idle_done;
    case SessionState::logged_out:
    case SessionState::broken: return false;
    }
    return false;
}

SessionState state_after(SessionState state, CommandKind command, bool ok) {
    switch (command) {
    case CommandKind::login:
    case CommandKind::authenticate:
        return ok ? SessionState::authenticated : SessionState::not_authenticated;
    // A failed SELECT leaves no mailbox selected (RFC 3501 section 6.3.1).
    case CommandKind::select: return ok ? SessionState::selected : SessionState::authenticated;
    case CommandKind::idle: return ok ? SessionState::idling : state;
    case CommandKind::idle_done: return SessionState::selected;
    case CommandKind::logout: return SessionState::logged_out;
    default: return state;
    }
}

}  // namespace tw::imap
