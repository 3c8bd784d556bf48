#pragma once
// Page commands answered straight from a mail database, for checking the
// front end in the real window before the program's own commands exist:
// the list, search and position queries are the store's own; the rest
// answer simply (a message's body is its preview, the accounts are idle).
#include "shellkit/command_registry.h"
#include "store/db/connection.h"

namespace tw::test {

// Registers get_accounts, get_folders, get_settings, set_setting,
// get_sync_status, list_messages, view_position, search_messages,
// get_message, set_flag, move_messages, move_to_role and, answering null,
// sync_now, open_compose, open_message_window and open_external. The
// connection must outlive the registry's use.
void add_store_commands(shell::CommandRegistry& registry, store::db::Connection& connection);

}  // namespace tw::test
