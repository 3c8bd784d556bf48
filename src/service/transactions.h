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

}  // namespace tw::service
