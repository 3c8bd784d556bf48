#pragma once
// Folder rows: lookups by id, path and role, with or without message counts,
// and the folders that exist only on this computer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/display.h"
#include "store/db/connection.h"

namespace tw::store::db {

// Where the paths of folders on this computer begin: a NUL character, so
// that no server mailbox name can ever equal one, then "local/".
inline const std::string local_folder_prefix("\0local/", 7);

// Folder lookups; "with counts" fills unread and total, the others leave 0.
// All throw Error with the library's text.
std::optional<records::FolderInfo> get_folder(Connection& connection, std::int64_t folder_id);
std::optional<records::FolderInfo> get_folder_with_counts(Connection& connection, std::int64_t folder_id);
// Ordered by account, then name without regard to case; none: every account.
std::vector<records::FolderInfo> list_folders(Connection& connection, std::optional<std::int64_t> account_id);
std::vector<records::FolderInfo> list_folders_with_counts(Connection& connection,
                                                          std::optional<std::int64_t> account_id);
std::optional<records::FolderInfo> find_folder_by_path(Connection& connection, std::int64_t account_id,
                                                       std::string_view path);
// Of several folders with the role, the one with the lowest id.
std::optional<records::FolderInfo> find_folder_by_role(Connection& connection, std::int64_t account_id,
                                                       std::string_view role);
bool account_has_folders(Connection& connection, std::int64_t account_id);
// The account's messages in folders on this computer.
std::int64_t count_local_messages(Connection& connection, std::int64_t account_id);

// The folder on this computer and every folder on this computer inside it,
// in list order. Server folders are never returned.
std::vector<records::FolderInfo> subfolders(Connection& connection, const records::FolderInfo& folder);

inline constexpr const char* folder_name_characters_text =
    "Folder names cannot contain line breaks or other control characters";
inline constexpr const char* parent_of_other_account_text = "That folder belongs to another account";

// IMAP servers commonly allow no longer mailbox names; folders on this
// computer keep the same bound.
inline constexpr std::size_t max_folder_name_characters = 255;
inline constexpr const char* folder_name_length_text = "Folder names can be at most 255 characters long";

// Throws Error folder_name_length_text when the name holds more than
// max_folder_name_characters characters (an invalid byte counts as one).
// Reads at most that many characters of the name.
void check_folder_name_length(std::string_view name);

// Throws Error folder_name_characters_text when the name is not valid UTF-8
// or holds a control character (a line break would end an IMAP command and
// break whoever shows the name).
void check_folder_name_characters(std::string_view name);

// Makes a folder on this computer, at the top or inside `parent`, and answers
// it with counts. Throws Error "Give the folder a name",
// folder_name_length_text, 'Folder names cannot
// contain "/"', "Folders on this computer can only be made inside other
// folders on this computer", "There is already a folder called <name>
// there", folder_name_characters_text, parent_of_other_account_text for a
// parent of another account, or the library's text.
records::FolderInfo create_local_folder(Connection& connection, std::int64_t account_id, std::string_view name,
                                        const std::optional<records::FolderInfo>& parent);

// Renames a folder on this computer and every folder inside it. The folder's
// own current name succeeds without change. Throws the name errors of
// create_local_folder, the taken-name error or the library's text. Run
// inside a transaction.
void rename_folder_row(Connection& connection, const records::FolderInfo& folder, std::string_view new_name);

// Deletes the folder's messages (their files go when the caller's
// transaction commits) and its row;
// folders inside it are the caller's. Throws Error.
void delete_folder_rows(Connection& connection, std::int64_t folder_id);

}  // namespace tw::store::db
