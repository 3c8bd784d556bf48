/*
 * Applies flag changes and folder moves to batches of messages. Each operation refuses an
 * oversized batch before it takes the database lock, checks the scope, makes its change through
 * one *_tx call, and announces the affected accounts once the lock is released. move_to_role may
 * first need a folder on the server, so it takes the lock in separate stretches and lets
 * role_folder run between them.
 */
#include "service/message_changes.h"

#include <array>
#include <optional>
#include <set>
#include <utility>

#include "base/error.h"
#include "service/change_notices.h"
#include "service/server_folders.h"
#include "service/transactions.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"

namespace tw::service {
namespace {

struct RoleName {
    std::string_view role;
    std::string_view folder_name;
};

constexpr std::array<RoleName, 5> kRoleFolderNames = {{
    {"sent", "Sent"},
    {"junk", "Junk"},
    {"trash", "Trash"},
    {"drafts", "Drafts"},
    {"archive", "Archive"},
}};

std::optional<std::string_view> role_folder_name(std::string_view role) {
    for (const RoleName& entry : kRoleFolderNames) {
        if (entry.role == role) return entry.folder_name;
    }
    return std::nullopt;
}

// The accounts of the messages that still exist and have a server (an
// archived account has none to make a folder on); lookups that fail are
// skipped.
std::set<std::int64_t> server_accounts_of(state::AppState& state, const std::vector<std::int64_t>& ids) {
    std::set<std::int64_t> accounts;
    auto db = state.db.lock();
    for (const std::int64_t id : ids) {
        try {
            if (const auto location = store::db::get_message_location(*db, id)) accounts.insert(location->account_id);
        } catch (const Error&) {
        }
    }
    // Drops an account only when its row was read and marks it as an archive. A missing row or a
    // failed read keeps the account, so role_folder still runs for it.
    std::erase_if(accounts, [&](std::int64_t account) {
        try {
            const auto row = store::db::get_account(*db, account);
            return row && row->archive;
        } catch (const Error&) {
            return false;
        }
    });
    return accounts;
}

}  // namespace

void set_flag(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
              std::string_view flag, bool value) {
    check_batch_size(ids.size());
    AffectedAccounts accounts;
    {
        auto db = state.db.lock();
        check_messages_scope(scope, *db, ids);
        accounts = set_flag_tx(*db, ids, flag, value);
    }
    notify_mail_changed_set(state, accounts);
}

void move_messages(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
                   std::int64_t folder_id) {
    check_batch_size(ids.size());
    AffectedAccounts accounts;
    {
        // Messages and target folder are checked under the same lock that covers the move, so
        // neither can change through this connection in between.
        auto db = state.db.lock();
        check_messages_scope(scope, *db, ids);
        check_folder_scope(scope, *db, folder_id);
        accounts = move_messages_tx(*db, state.data_dir, ids, folder_id);
    }
    notify_mail_changed_set(state, accounts);
}

void move_to_role(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
                  std::string_view role) {
    check_batch_size(ids.size());
    if (role != "trash" && role != "junk" && role != "archive") throw Error("Unknown folder");
    {
        // The lock must end with this block, because role_folder locks the database itself and may
        // wait for the server.
        auto db = state.db.lock();
        check_messages_scope(scope, *db, ids);
    }
    if (role != "trash") {
        // Messages in accounts 1, 1 and 2 lead to two calls, one per account. If a call throws, no
        // message has moved yet, but a folder already made for an earlier account stays.
        for (const std::int64_t account : server_accounts_of(state, ids)) role_folder(state, account, role);
    }
    AffectedAccounts accounts;
    {
        auto db = state.db.lock();
        accounts = move_to_role_tx(*db, state.data_dir, ids, role);
    }
    notify_mail_changed_set(state, accounts);
}

records::FolderInfo role_folder(state::AppState& state, std::int64_t account_id, std::string_view role) {
    {
        auto db = state.db.lock();
        // An existing folder is returned before the role is looked up in the table, so the table
        // matters only for a folder that has to be made.
        if (auto found = store::db::find_folder_by_role(*db, account_id, role)) return std::move(*found);
    }
    const std::optional<std::string_view> name = role_folder_name(role);
    if (!name) throw Error("unknown folder role");
    // Without a parent the folder goes to the top level, which new_mailbox may place under the
    // inbox: "Junk" can become "INBOX.Junk".
    return create_server_folder(state, account_id, *name, std::nullopt, role);
}

}  // namespace tw::service
