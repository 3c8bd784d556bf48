/*
 * Lists folders and carries out their creation, renaming and deletion for callers within a scope.
 * A change to a folder on this computer is made in the database under the lock that also covered
 * its checks. Renaming or deleting a server folder takes two locks with the server call between
 * them: the first reads and checks, the second records what the server has accepted. A refused
 * server call therefore leaves the database as it was. Notices follow once the lock is released.
 */
#include "service/folder_operations.h"

#include <utility>

#include "base/error.h"
#include "base/white_space.h"
#include "imap/mailbox_name.h"
#include "service/change_notices.h"
#include "service/server_folders.h"
#include "service/transactions.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "actions/local_removals.h"

namespace tw::service {
namespace {

using records::FolderInfo;

constexpr const char* kFolderNotFoundText = "Folder not found";

// The folder after the scope check, under the caller's lock.
FolderInfo scoped_folder(const AccountScope& scope, store::db::Connection& db, std::int64_t folder_id) {
    check_folder_scope(scope, db, folder_id);
    std::optional<FolderInfo> folder = store::db::get_folder(db, folder_id);
    if (!folder) throw Error(kFolderNotFoundText);
    return std::move(*folder);
}

// Takes the lock itself, so create_folder calls it before its own locked block. No parent id and
// an id without a folder both come back empty; a parent in another account is an error.
std::optional<FolderInfo> scoped_parent(state::AppState& state, const AccountScope& scope, std::int64_t account_id,
                                        std::optional<std::int64_t> parent_id) {
    if (!parent_id) return std::nullopt;
    auto db = state.db.lock();
    check_folder_scope(scope, *db, *parent_id);
    std::optional<FolderInfo> parent = store::db::get_folder(*db, *parent_id);
    if (parent && parent->account_id != account_id) throw Error(store::db::parent_of_other_account_text);
    return parent;
}

// The server path the folder takes with the new name: beside it, under
// the same parent.
std::string renamed_server_path(const FolderInfo& folder, const std::string& name) {
    // With path "Work/Old", delimiter "/" and name "New", the last delimiter is at 4, the prefix
    // is the first 5 characters, "Work/", and the result is "Work/New". Without a delimiter in the
    // path the prefix stays empty. Only the new name is encoded, because the prefix is already in
    // the server's form.
    if (name.empty()) throw Error("Give the folder a name");
    store::db::check_folder_name_characters(name);
    std::string prefix;
    if (folder.delim && !folder.delim->empty()) {
        const std::string& delim = *folder.delim;
        // A delimiter inside the name would be read by the server as a further level of folders,
        // not as part of the name.
        if (name.find(delim) != std::string::npos) throw Error(delimiter_message(delim));
        const auto last = folder.path.rfind(delim);
        if (last != std::string::npos) prefix = folder.path.substr(0, last + delim.size());
    }
    return prefix + imap::encode_mailbox_name(name);
}

void rename_on_server(state::AppState& state, const FolderInfo& folder, const std::string& name) {
    const std::string new_path = renamed_server_path(folder, name);
    // Compared in encoded form, as the server knows it. An unchanged name ends here, with no
    // database write and no notice.
    if (new_path == folder.path) return;
    rename_server_folder(state, folder.account_id, folder.path, new_path);
    {
        auto db = state.db.lock();
        // The display name is worked out from the new path, so the stored path and the shown name
        // cannot drift apart.
        rename_server_folder_tx(*db, folder, new_path, imap::mailbox_display_name(new_path));
    }
    wake_full(state, folder.account_id);
    notify_folders_changed(state, folder.account_id);
}

}  // namespace

std::vector<FolderInfo> get_folders(state::AppState& state, const AccountScope& scope) {
    std::vector<FolderInfo> folders;
    {
        auto db = state.db.lock();
        folders = store::db::list_folders_with_counts(*db, std::nullopt);
    }
    // The query fetches the folders of all accounts; the scope is applied here, on the copy and
    // without the lock. erase_if keeps the order of those that remain.
    std::erase_if(folders, [&](const FolderInfo& folder) { return !in_scope(scope, folder.account_id); });
    return folders;
}

FolderInfo create_folder(state::AppState& state, const AccountScope& scope, std::int64_t account_id,
                         std::string_view name, std::optional<std::int64_t> parent_id, bool local) {
    check_account_scope(scope, account_id);
    // The length is measured on the trimmed name, but the name is handed on below as it was given.
    store::db::check_folder_name_length(trim(name));
    const std::optional<FolderInfo> parent = scoped_parent(state, scope, account_id, parent_id);
    FolderInfo created;
    {
        auto db = state.db.lock();
        const std::optional<records::Account> account = store::db::get_account(*db, account_id);
        if (!account) throw Error(kAccountNotFoundText);
        // Any one of three reasons keeps the folder on this computer: an archived account, the
        // caller's wish, or a parent that is itself local.
        if (account->archive || local || (parent && parent->local))
            created = store::db::create_local_folder(*db, account_id, name, parent);
    }
    // An id of 0 means the local branch did not run, so the folder is still to be made on the
    // server. That happens here, after the lock is gone.
    if (created.id == 0) created = create_server_folder(state, account_id, name, parent_id, "");
    notify_folders_changed(state, account_id);
    return created;
}

void rename_folder(state::AppState& state, const AccountScope& scope, std::int64_t folder_id, std::string_view name) {
    const std::string trimmed(trim(name));
    store::db::check_folder_name_length(trimmed);
    FolderInfo folder;
    {
        auto db = state.db.lock();
        folder = scoped_folder(scope, *db, folder_id);
        if (!folder.role.empty()) throw Error("Built-in folders cannot be renamed");
        // A local rename is finished under the same lock that read the folder, so no other change
        // can come between the check and the write.
        if (folder.local) rename_folder_tx(*db, folder, trimmed);
    }
    if (folder.local) {
        notify_folders_changed(state, folder.account_id);
        return;
    }
    // The folder is a copy taken under the lock, so it can still be used here.
    rename_on_server(state, folder, trimmed);
}

void delete_folder(state::AppState& state, const AccountScope& scope, std::int64_t folder_id) {
    FolderInfo folder;
    {
        auto db = state.db.lock();
        folder = scoped_folder(scope, *db, folder_id);
        if (!folder.role.empty()) throw Error("Built-in folders cannot be deleted");
        if (folder.local) delete_local_folder_tx(*db, folder);
    }
    if (folder.local) {
        notify_folders_changed(state, folder.account_id);
        // The messages went with the folder, so the lists of mail need refreshing as well as the
        // folder list.
        notify_account_mail_changed(state, folder.account_id);
        return;
    }
    // Must come before the database step: if the server refuses, the exception leaves the folder
    // and its messages in place here.
    delete_server_folder(state, folder.account_id, folder.path);
    {
        auto db = state.db.lock();
        actions::delete_folder_tx(*db, folder.id);
    }
    wake_full(state, folder.account_id);
    notify_folders_changed(state, folder.account_id);
}

}  // namespace tw::service
