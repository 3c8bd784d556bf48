#pragma once
// The folder operations of the page: listing, and creating, renaming and
// deleting folders on the server or on this computer. Folders with a role
// are built in and stay as they are.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "records/display.h"
#include "service/scope.h"

namespace tw::service {

// Every folder in scope with its counts, by account and then name.
std::vector<records::FolderInfo> get_folders(state::AppState& state, const AccountScope& scope);

// A folder on this computer when asked for, inside a folder on this
// computer, or for an archived account; otherwise a mailbox on the server.
// Emits "folders-changed". Throws Error kNotAvailableText,
// folder_name_length_text (before anything is read or asked of the server),
// kAccountNotFoundText, parent_of_other_account_text, the texts of
// create_local_folder or of create_server_folder.
records::FolderInfo create_folder(state::AppState& state, const AccountScope& scope, std::int64_t account_id,
                                  std::string_view name, std::optional<std::int64_t> parent_id, bool local);

// Renames the folder (on the server first for a server folder, which is
// then synchronised in full). Its own name succeeds without a server call.
// Throws Error folder_name_length_text (before anything is read),
// kNotAvailableText, "Folder not found", "Built-in folders cannot be
// renamed", the other name texts, or the server's text (the database is then
// untouched).
void rename_folder(state::AppState& state, const AccountScope& scope, std::int64_t folder_id, std::string_view name);

// Deletes the folder with its messages (a folder on this computer with the
// folders inside it; a server folder on the server first). Throws Error
// kNotAvailableText, "Folder not found", "Built-in folders cannot be
// deleted", or the server's text (the database is then untouched).
void delete_folder(state::AppState& state, const AccountScope& scope, std::int64_t folder_id);

}  // namespace tw::service
