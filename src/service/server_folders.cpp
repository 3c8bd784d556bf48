/*
 * Creates, renames and deletes mailboxes on an account's IMAP server. Each operation reads the
 * account under a short database lock, releases it, and then runs its commands through
 * with_server. Creation does more: it works out the server path from the stored folders beforehand
 * and stores a row afterwards. Renaming and deleting leave the stored folder rows to their caller.
 */
#include "service/server_folders.h"

#include <utility>
#include <vector>

#include "base/ascii_text.h"
#include "base/error.h"
#include "base/white_space.h"
#include "imap/connect.h"
#include "imap/mailbox_name.h"
#include "records/server_endpoints.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/query.h"
#include "store/secret_entries.h"

namespace tw::service {
namespace {

using records::FolderInfo;

// Runs `work` on a signed-in session of the account and signs out, also
// when the work fails.
template <class Work>
void with_server(state::AppState& state, const records::Account& account, Work&& work) {
    // Connecting stays outside the try block: when the password lookup or the connection fails,
    // there is no session to sign out of.
    imap::ImapSession session = imap::imap_connect(
        records::imap_endpoint(account, store::get_account_password(account.id)), state.sync->settings().connect);
    try {
        work(session);
    } catch (...) {
        session.logout();
        throw;
    }
    session.logout();
}

// The hierarchy delimiter of the account's mailboxes: the first folder's
// that has one.
std::optional<std::string> account_delimiter(const std::vector<FolderInfo>& folders) {
    for (const FolderInfo& folder : folders) {
        if (folder.delim && !folder.delim->empty()) return folder.delim;
    }
    return std::nullopt;
}

// "INBOX" and the delimiter when every folder but the inbox lies under the
// inbox (a server that keeps all mailboxes there), else nothing.
std::string top_level_prefix(const std::vector<FolderInfo>& folders) {
    // Holds pointers into `folders`, valid only as long as that vector is left unchanged.
    std::vector<const FolderInfo*> others;
    for (const FolderInfo& folder : folders) {
        if (folder.role != "inbox") others.push_back(&folder);
    }
    std::optional<std::string> candidate;
    // The first delimiter found among these folders sets the candidate, and then every one of them
    // must start with it. INBOX, INBOX.Sent and INBOX.Trash with "." give "INBOX."; one more
    // folder "Archive" makes the result empty. An account with only an inbox also gets no prefix.
    for (const FolderInfo* folder : others) {
        if (folder->delim && !folder->delim->empty()) {
            candidate = "INBOX" + *folder->delim;
            break;
        }
    }
    if (!candidate) return "";
    for (const FolderInfo* folder : others) {
        if (!folder->path.starts_with(*candidate)) return "";
    }
    return *candidate;
}

// Answers null both for no id and for an id not in the list, so an unknown parent leads
// new_mailbox to the top level. The pointer refers into `folders`.
const FolderInfo* find_by_id(const std::vector<FolderInfo>& folders, std::optional<std::int64_t> id) {
    if (!id) return nullptr;
    for (const FolderInfo& folder : folders) {
        if (folder.id == *id) return &folder;
    }
    return nullptr;
}

// The path is in the server's form. The delimiter is the account's general one, kept for the new
// row, and is absent when no stored folder has one.
struct NewMailbox {
    std::string path;
    std::optional<std::string> delim;
};

// The server path of the new mailbox, checked against the account's folders.
NewMailbox new_mailbox(state::AppState& state, std::int64_t account_id, const std::string& name,
                             std::optional<std::int64_t> parent_id) {
    auto db = state.db.lock();
    const std::vector<FolderInfo> folders = store::db::list_folders(*db, account_id);
    const std::optional<std::string> delim = account_delimiter(folders);
    // The server would read the delimiter as a level of hierarchy: with ".", the name "a.b" would
    // mean a folder b inside a. When no delimiter is known, this test is skipped.
    if (delim && name.find(*delim) != std::string::npos) throw Error(delimiter_message(*delim));
    const std::string encoded = imap::encode_mailbox_name(name);
    std::string path;
    if (const FolderInfo* parent = find_by_id(folders, parent_id)) {
        // The parent's path is already a server path, so only the new name is encoded. Parent
        // "Work" with "/" and the name "Bills" give "Work/Bills"; a parent without a stored
        // delimiter also gets "/".
        path = parent->path + parent->delim.value_or("/") + encoded;
    } else {
        path = top_level_prefix(folders) + encoded;
    }
    // Whole paths are compared without regard to ASCII case, so "bills" blocks "Bills", but the
    // same name under another parent is allowed.
    const std::string lowered = ascii_lowercase(path);
    for (const FolderInfo& folder : folders) {
        if (ascii_lowercase(folder.path) == lowered) throw Error("A folder with that name already exists");
    }
    return {std::move(path), delim};
}

}  // namespace

records::Account read_account(state::AppState& state, std::int64_t account_id) {
    auto db = state.db.lock();
    std::optional<records::Account> account = store::db::get_account(*db, account_id);
    if (!account) throw Error(kAccountNotFoundText);
    return std::move(*account);
}

std::string delimiter_message(std::string_view delim) {
    return "Folder names cannot contain \"" + std::string(delim) + "\"";
}

FolderInfo create_server_folder(state::AppState& state, std::int64_t account_id, std::string_view name,
                                std::optional<std::int64_t> parent_id, std::string_view role) {
    const std::string trimmed(trim(name));
    if (trimmed.empty()) throw Error("Give the folder a name");
    store::db::check_folder_name_length(trimmed);
    store::db::check_folder_name_characters(trimmed);
    // new_mailbox and read_account each take and release the lock, so it is free again before the
    // connection is opened.
    const NewMailbox mailbox = new_mailbox(state, account_id, trimmed, parent_id);
    const std::string& path = mailbox.path;
    const records::Account account = read_account(state, account_id);
    with_server(state, account, [&](imap::ImapSession& session) {
        // A refusal here throws out of with_server, so the insert below is not reached.
        session.create(path);
        try {
            session.subscribe(path);
        } catch (const Error&) {
            // The folder exists; an unsubscribed one still synchronises.
        }
    });
    auto db = state.db.lock();
    // A row that would break a uniqueness rule is skipped without an error, so the lookup by path
    // decides the outcome. It may answer a row stored before this one, with the role that row
    // already has.
    store::db::execute(*db,
                       "INSERT OR IGNORE INTO folders(account_id, path, name, delim, role, selectable) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, 1)",
                       {account_id, path, imap::mailbox_display_name(path), mailbox.delim, role});
    std::optional<FolderInfo> created = store::db::find_folder_by_path(*db, account_id, path);
    if (!created) throw Error("Folder was not created");
    return std::move(*created);
}

void rename_server_folder(state::AppState& state, std::int64_t account_id, std::string_view old_path,
                          std::string_view new_path) {
    const records::Account account = read_account(state, account_id);
    with_server(state, account, [&](imap::ImapSession& session) {
        session.rename(old_path, new_path);
        // The rename has already happened, so a failed subscription must not make it look as if it
        // had not.
        try {
            session.subscribe(new_path);
        } catch (const Error&) {
        }
    });
}

void delete_server_folder(state::AppState& state, std::int64_t account_id, std::string_view path) {
    const records::Account account = read_account(state, account_id);
    with_server(state, account, [&](imap::ImapSession& session) { session.delete_mailbox(path); });
}

}  // namespace tw::service
