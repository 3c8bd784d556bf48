/*
 * Translates the backup's account and folder ids into ids of this store. restore_accounts() runs
 * first, and its map of ids tells restore_folders() which account each folder belongs to. The
 * places that come out tell the restore where a message goes.
 */
#include "archive/jobs/restore_setup.h"

#include <optional>

#include "base/ascii_text.h"
#include "base/error.h"
#include "base/white_space.h"
#include "records/display.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/query.h"
#include "store/secret_entries.h"

namespace tw::archive::jobs {
namespace db = store::db;

namespace {

std::optional<std::int64_t> account_with_address(const std::vector<records::Account>& here, const std::string& email) {
    const std::string wanted = ascii_lowercase(email);
    for (const auto& account : here)
        if (ascii_lowercase(account.email) == wanted) return account.id;
    return std::nullopt;
}

std::int64_t add_account(db::Connection& connection, const records::Account& account) {
    records::AccountInput input;
    input.name = account.name;
    input.email = account.email;
    input.display_name = account.display_name;
    input.color = account.color;
    input.username = account.username;
    input.imap_host = account.imap_host;
    input.imap_port = account.imap_port;
    input.imap_security = account.imap_security;
    input.smtp_host = account.smtp_host;
    input.smtp_port = account.smtp_port;
    input.smtp_security = account.smtp_security;
    // Set here and not copied from the backup, unlike the fields above.
    input.accept_invalid_certs = false;
    const std::int64_t id = db::upsert_account(connection, input);
    // Ids are reused: a password left in the keyring under this id (by an
    // account deleted before, or by a store started again) must not go to
    // the servers the backup names. The user types it again, in the
    // account's settings, where those servers are shown.
    store::delete_account_password(id);
    // Set by a statement of its own, since it needs the id that the upsert answers.
    if (account.archive) db::execute(connection, "UPDATE accounts SET archive = 1 WHERE id = ?1", {id});
    return id;
}

// Splits at "/" and drops parts that are blank after trimming: " Work / /2024" gives "Work" and
// "2024", while "/" gives no part at all.
std::vector<std::string> name_parts(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = name.find('/', begin);
        // For the last part slash is npos; the count is then larger than what is left, and substr
        // stops at the end of the name.
        const std::string part(trim(std::string_view(name).substr(begin, slash - begin)));
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) return parts;
        begin = slash + 1;
    }
}

// The folder of those parts here, made where it is missing; answers its id.
std::int64_t find_or_make_folder(db::Connection& connection, std::int64_t account_id,
                                 const std::vector<std::string>& parts) {
    std::optional<records::FolderInfo> parent;
    std::string path = db::local_folder_prefix;
    for (const std::string& part : parts) {
        // The path grows by one part each round: "Work" and "2024" look up the prefix with "Work",
        // then the prefix with "Work/2024".
        path += (parent ? "/" : "") + part;
        auto found = db::find_folder_by_path(connection, account_id, path);
        // A folder that was found or made becomes the parent of the next part; the first part has
        // none.
        parent = found ? std::move(found) : db::create_local_folder(connection, account_id, part, parent);
    }
    // Holds a folder only if there was at least one part, which restore_folders() checks before
    // calling.
    return parent->id;
}

}  // namespace

RestoredAccounts restore_accounts(db::Connection& connection, const std::vector<records::Account>& accounts) {
    const std::vector<records::Account> here = db::list_accounts(connection);
    RestoredAccounts restored;
    for (const auto& account : accounts) {
        if (const auto existing = account_with_address(here, account.email)) {
            // An account already here is only mapped; none of the backup's names or servers are
            // copied over it.
            restored.ids[account.id] = *existing;
            continue;
        }
        restored.ids[account.id] = add_account(connection, account);
        // An archived account is added without asking for a password.
        if (!account.archive) restored.need_password.push_back(account.name);
        restored.added.push_back(account.name);
    }
    return restored;
}

std::map<std::int64_t, FolderPlace> restore_folders(db::Connection& connection, const std::vector<BackupFolder>& folders,
                                                    const std::map<std::int64_t, std::int64_t>& account_ids) {
    std::map<std::int64_t, FolderPlace> places;
    for (const auto& folder : folders) {
        const auto account = account_ids.find(folder.account_id);
        // Without a place, the messages of this folder are later passed over too.
        if (account == account_ids.end()) continue;
        const std::vector<std::string> parts = name_parts(folder.name);
        // Stops the whole restore before any message is read; folders made in earlier rounds stay.
        if (parts.empty()) throw Error(nameless_folder_text);
        // Names that differ only in blanks or empty parts, such as "A/B" and "A / B", lead to the
        // same path.
        places[folder.id] = {account->second, find_or_make_folder(connection, account->second, parts)};
    }
    return places;
}

}  // namespace tw::archive::jobs
