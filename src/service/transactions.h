#pragma once
// Each single change of a lower layer inside one write transaction of the
// commands' connection: all of it or nothing. The transaction takes the
// write lock at its start, a failed change or COMMIT rolls it back (the
// connection never stays inside it), and the files of deleted messages go
// only after the COMMIT.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <vector>

#include "actions/message_refs.h"
#include "content/compose/built_message.h"
#include "filing/sent_copy.h"
#include "filing/stored_drafts.h"
#include "records/account.h"
#include "records/display.h"
#include "store/db/connection.h"
#include "store/db/transaction.h"

namespace tw::service {

// Runs `change` inside a transaction and answers its result; its error
// (or the COMMIT's) is rethrown after the rollback.
template <class Change>
auto in_transaction(store::db::Connection& connection, Change&& change) {
    store::db::Transaction transaction(connection);
    if constexpr (std::is_void_v<std::invoke_result_t<Change>>) {
        change();
        transaction.commit();
    } else {
        auto result = change();
        transaction.commit();
        return result;
    }
}

using actions::AffectedAccounts;
using Ids = std::vector<std::int64_t>;

AffectedAccounts set_flag_tx(store::db::Connection& connection, const Ids& ids, std::string_view flag, bool value);
AffectedAccounts move_messages_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                  const Ids& ids, std::int64_t folder_id);
AffectedAccounts move_to_role_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                 const Ids& ids, std::string_view role);

// The folder on this computer and every one inside it, with their messages.
void delete_local_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder);
// Renames a folder on this computer with the folders inside it.
void rename_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder,
                      std::string_view new_name);
// After the server renamed the mailbox: the folder's row, and the queued
// changes that name its path or a path inside it, so that they reach the
// mailbox under its new name.
void rename_server_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder,
                             std::string_view new_path, std::string_view new_name);

// Deletes the one message for good (queued Delete for a server folder).
AffectedAccounts discard_draft_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                  std::int64_t message_id);

// Stores the built draft in the account's drafts folder, replacing the
// version it was reopened from. Answers the new draft's id.
std::int64_t store_draft_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                            const records::Account& account, const filing::DraftRefs& refs,
                            const content::BuiltMessage& message);

// Files what was just sent; the steps that could not be done are in the
// result (each step all or nothing), only a failed COMMIT throws.
filing::SentFiling file_sent_copy_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                     const records::Account& account, const filing::DraftRefs& refs,
                                     const content::BuiltMessage& message);

// Removes the account's server folders with their messages and its queued
// changes, and marks it archived; its folders on this computer stay.
void archive_account_tx(store::db::Connection& connection, std::int64_t account_id);

// Removes every trace of the account, its message files after the COMMIT.
void delete_account_tx(store::db::Connection& connection, std::int64_t account_id);

}  // namespace tw::service
