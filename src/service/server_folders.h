#pragma once
// Folder changes on an account's IMAP server, each over a short session of
// its own. The database follows only after the server agreed; the commands'
// database lock is never held while the server is asked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "records/account.h"
#include "records/display.h"

namespace tw::service {

inline constexpr const char* kAccountNotFoundText = "Account not found";

// The account, read under the database lock. Throws Error
// kAccountNotFoundText or the database's text.
records::Account read_account(state::AppState& state, std::int64_t account_id);

// 'Folder names cannot contain "<delim>"'.
std::string delimiter_message(std::string_view delim);

// Creates the mailbox on the server (then subscribes to it) and its row,
// and answers the row. `parent_id` names the folder to create it in; one
// that is not the account's counts as none. Throws Error "Give the folder a
// name", the length text, the delimiter message, the control-character
// text, "A folder with that name already exists", kAccountNotFoundText,
// "Folder was not created", the secret store's or connection's text, or the
// server's text when it refuses (the database is then untouched).
records::FolderInfo create_server_folder(state::AppState& state, std::int64_t account_id, std::string_view name,
                                         std::optional<std::int64_t> parent_id, std::string_view role);

// RENAME on the server, then SUBSCRIBE to the new name. Throws Error
// kAccountNotFoundText, the connection's text or the server's.
void rename_server_folder(state::AppState& state, std::int64_t account_id, std::string_view old_path,
                          std::string_view new_path);

// DELETE on the server. Throws as rename_server_folder.
void delete_server_folder(state::AppState& state, std::int64_t account_id, std::string_view path);

}  // namespace tw::service
