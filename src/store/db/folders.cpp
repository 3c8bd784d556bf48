/*
 * Reads and changes folder rows. Each lookup joins one of two column lists to its own WHERE tail
 * and hands the rows to read_folder. Folders on this computer form a tree only through their
 * names: a name holds its parents' names joined by "/", and the path is that name behind
 * local_folder_prefix. Creating and renaming therefore check the last part, build the full name
 * and look for its path before they write.
 */
#include "store/db/folders.h"

#include "base/error.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "store/db/message_removal.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

// The two zeros hold the places of unread and total, so that read_folder's positions fit without
// counting messages.
constexpr std::string_view columns_without_counts =
    "SELECT f.id, f.account_id, f.path, f.name, f.delim, f.role, f.selectable, 0, 0, f.local FROM folders f";
constexpr std::string_view columns_with_counts =
    "SELECT f.id, f.account_id, f.path, f.name, f.delim, f.role, f.selectable, "
    "(SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id AND m.seen = 0), "
    "(SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id), f.local FROM folders f";
// With ?1 NULL the first test holds for every row, so one statement serves one account or all.
// NOCASE folds ASCII letters only.
constexpr std::string_view list_tail = " WHERE (?1 IS NULL OR f.account_id = ?1) ORDER BY f.account_id, f.name COLLATE NOCASE";

// Reads by position from 0: a column added to one list belongs at the same place in the other and
// here.
records::FolderInfo read_folder(const Row& row) {
    return {
        .id = row.integer(0),
        .account_id = row.integer(1),
        .path = row.text(2),
        .name = row.text(3),
        .delim = row.optional_text(4),
        .role = row.text(5),
        .selectable = row.boolean(6),
        .unread = row.integer(7),
        .total = row.integer(8),
        .local = row.boolean(9),
    };
}

std::string with_tail(std::string_view columns, std::string_view tail) {
    return std::string(columns) + std::string(tail);
}

// The trimmed name, or the error a user sees for an unusable one.
std::string checked_folder_name(std::string_view name) {
    // Trimmed first, so that a name of white space alone counts as empty and the length is that of
    // the stored name.
    std::string trimmed(trim(name));
    if (trimmed.empty()) throw Error("Give the folder a name");
    // Length goes before characters: this check stops early, so an overlong name is refused before
    // it is decoded whole.
    check_folder_name_length(trimmed);
    check_folder_name_characters(trimmed);
    // A "/" separates levels: "a/b" would be taken for a folder "b" inside "a".
    if (trimmed.find('/') != std::string::npos) throw Error("Folder names cannot contain \"/\"");
    return trimmed;
}

// Compares whole paths, so "Work/Old" and "Home/Old" can both exist; the error shows only the last
// part.
void fail_if_taken(Connection& connection, std::int64_t account_id, const std::string& path,
                   const std::string& name) {
    if (find_folder_by_path(connection, account_id, path))
        throw Error("There is already a folder called " + name + " there");
}

}  // namespace

void check_folder_name_length(std::string_view name) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size(); ++characters) {
        // Tested before the next character is decoded: a name of exactly 255 ends the loop and
        // passes, a 256th character throws.
        if (characters == max_folder_name_characters) throw Error(folder_name_length_text);
        char32_t ignored = 0;
        // Moves on by bytes while the loop counts characters: "é" in two bytes adds 2 here and 1
        // there.
        at += utf8::decode_one(name, at, ignored);
    }
}

void check_folder_name_characters(std::string_view name) {
    if (!utf8::is_valid(name)) throw Error(folder_name_characters_text);
    for (const char32_t c : utf8::decode(name)) {
        if (utf8::is_control(c)) throw Error(folder_name_characters_text);
    }
}

std::optional<records::FolderInfo> get_folder(Connection& connection, std::int64_t folder_id) {
    return query_row(connection, with_tail(columns_without_counts, " WHERE f.id = ?1"), {folder_id}, read_folder);
}

std::optional<records::FolderInfo> get_folder_with_counts(Connection& connection, std::int64_t folder_id) {
    return query_row(connection, with_tail(columns_with_counts, " WHERE f.id = ?1"), {folder_id}, read_folder);
}

std::vector<records::FolderInfo> list_folders(Connection& connection, std::optional<std::int64_t> account_id) {
    return query_list(connection, with_tail(columns_without_counts, list_tail), {account_id}, read_folder);
}

std::vector<records::FolderInfo> list_folders_with_counts(Connection& connection,
                                                          std::optional<std::int64_t> account_id) {
    return query_list(connection, with_tail(columns_with_counts, list_tail), {account_id}, read_folder);
}

std::optional<records::FolderInfo> find_folder_by_path(Connection& connection, std::int64_t account_id,
                                                       std::string_view path) {
    return query_row(connection, with_tail(columns_with_counts, " WHERE f.account_id = ?1 AND f.path = ?2"),
                     {account_id, path}, read_folder);
}

std::optional<records::FolderInfo> find_folder_by_role(Connection& connection, std::int64_t account_id,
                                                       std::string_view role) {
    return query_row(connection,
                     with_tail(columns_with_counts, " WHERE f.account_id = ?1 AND f.role = ?2 ORDER BY f.id LIMIT 1"),
                     {account_id, role}, read_folder);
}

bool account_has_folders(Connection& connection, std::int64_t account_id) {
    // EXISTS answers one row, 0 or 1, even for an account without folders.
    return query_one(connection, "SELECT EXISTS(SELECT 1 FROM folders WHERE account_id = ?1)", {account_id},
                     read_boolean);
}

std::int64_t count_local_messages(Connection& connection, std::int64_t account_id) {
    return query_one(connection,
                     "SELECT count(*) FROM messages m JOIN folders f ON f.id = m.folder_id "
                     "WHERE f.account_id = ?1 AND f.local = 1",
                     {account_id}, read_integer);
}

std::vector<records::FolderInfo> subfolders(Connection& connection, const records::FolderInfo& folder) {
    // The closing "/" keeps siblings out: for "Work", "Work/Old" matches and "Workshop" does not.
    const std::string inside = folder.name + "/";
    std::vector<records::FolderInfo> out;
    // Filtered here rather than with LIKE, so "%" and "_" in a name mean only themselves and case
    // counts.
    for (auto& candidate : list_folders(connection, folder.account_id)) {
        if (!candidate.local) continue;
        // The folder itself needs the id test, as its own name lacks the closing "/".
        if (candidate.id == folder.id || candidate.name.starts_with(inside)) out.push_back(std::move(candidate));
    }
    return out;
}

records::FolderInfo create_local_folder(Connection& connection, std::int64_t account_id, std::string_view name,
                                        const std::optional<records::FolderInfo>& parent) {
    const std::string trimmed = checked_folder_name(name);
    if (parent && parent->account_id != account_id) throw Error(parent_of_other_account_text);
    if (parent && !parent->local)
        throw Error("Folders on this computer can only be made inside other folders on this computer");
    const std::string full_name = parent ? parent->name + "/" + trimmed : trimmed;
    const std::string path = local_folder_prefix + full_name;
    // Looks for the path, not the name, so a server folder of the same name is no conflict.
    fail_if_taken(connection, account_id, path, trimmed);
    execute(connection,
            "INSERT INTO folders(account_id, path, name, delim, role, selectable, local) "
            "VALUES(?1, ?2, ?3, ?4, '', 1, 1)",
            {account_id, path, full_name, "/"});
    // Must follow the INSERT directly: another insert on this connection would change the last row
    // id.
    auto created = get_folder_with_counts(connection, connection.last_insert_rowid());
    if (!created) throw Error("The new folder could not be read back");
    return std::move(*created);
}

void rename_folder_row(Connection& connection, const records::FolderInfo& folder, std::string_view new_name) {
    const std::string trimmed = checked_folder_name(new_name);
    // Only the last level changes: "Work/Old" renamed to "New" becomes "Work/New", and a name
    // without "/" is replaced whole.
    const auto last_slash = folder.name.rfind('/');
    const std::string full_name =
        last_slash == std::string::npos ? trimmed : folder.name.substr(0, last_slash) + "/" + trimmed;
    const std::string path = local_folder_prefix + full_name;
    // The folder's own name is no conflict: there is nothing to change.
    if (full_name == folder.name && path == folder.path) return;
    fail_if_taken(connection, folder.account_id, path, trimmed);
    // The list is complete before the first update and includes the folder itself, so this loop
    // renames its row too. `folder` must carry the stored name, since inner names are matched and
    // cut by it.
    for (const auto& inner : subfolders(connection, folder)) {
        // From "Work" to "Jobs", "Work/Old" loses its first 4 bytes and becomes "Jobs" + "/Old";
        // for the folder itself nothing is left to append.
        const std::string inner_name = full_name + inner.name.substr(folder.name.size());
        execute(connection, "UPDATE folders SET name = ?1, path = ?2 WHERE id = ?3",
                {inner_name, local_folder_prefix + inner_name, inner.id});
    }
}

void delete_folder_rows(Connection& connection, std::int64_t folder_id) {
    // Messages go first, while their folder_id still leads to them, and through delete_messages
    // rather than a plain DELETE, so that their files go too.
    delete_messages(connection, message_ids_where(connection, "folder_id = ?1", folder_id));
    execute(connection, "DELETE FROM folders WHERE id = ?1", {folder_id});
}

}  // namespace tw::store::db
