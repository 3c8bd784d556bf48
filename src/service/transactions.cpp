#include "service/transactions.h"

#include "actions/mail_actions.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/ops_queue.h"
#include "store/db/query.h"

namespace tw::service {

AffectedAccounts set_flag_tx(store::db::Connection& connection, const Ids& ids, std::string_view flag, bool value) {
    return in_transaction(connection, [&] { return actions::set_message_flag(connection, ids, flag, value); });
}

AffectedAccounts move_messages_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                  const Ids& ids, std::int64_t folder_id) {
    return in_transaction(connection, [&] {
        actions::MailChange change{connection, data_dir};
        return actions::move_messages_to_folder(change, ids, folder_id);
    });
}

AffectedAccounts move_to_role_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                 const Ids& ids, std::string_view role) {
    return in_transaction(connection, [&] {
        actions::MailChange change{connection, data_dir};
        return actions::move_messages_to_role(change, ids, role);
    });
}

void delete_local_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder) {
    in_transaction(connection, [&] {
        for (const records::FolderInfo& inner : store::db::subfolders(connection, folder))
            store::db::delete_folder_rows(connection, inner.id);
    });
}

void rename_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder,
                      std::string_view new_name) {
    in_transaction(connection, [&] { store::db::rename_folder_row(connection, folder, new_name); });
}

void rename_server_folder_tx(store::db::Connection& connection, const records::FolderInfo& folder,
                             std::string_view new_path, std::string_view new_name) {
    in_transaction(connection, [&] {
        store::db::execute(connection, "UPDATE folders SET path = ?1, name = ?2 WHERE id = ?3",
                           {new_path, new_name, folder.id});
        store::db::rename_queued_folder_paths(connection, folder.account_id, folder.path, new_path,
                                              folder.delim.value_or(""));
    });
}

AffectedAccounts discard_draft_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                  std::int64_t message_id) {
    return in_transaction(connection, [&] {
        actions::MailChange change{connection, data_dir};
        return actions::erase_messages(change, {message_id});
    });
}

std::int64_t store_draft_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                            const records::Account& account, const filing::DraftRefs& refs,
                            const content::BuiltMessage& message) {
    return in_transaction(connection, [&] {
        actions::MailChange change{connection, data_dir};
        return filing::store_draft(change, account, refs, message);
    });
}

filing::SentFiling file_sent_copy_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                     const records::Account& account, const filing::DraftRefs& refs,
                                     const content::BuiltMessage& message) {
    return in_transaction(connection, [&] {
        actions::MailChange change{connection, data_dir};
        return filing::file_sent_copy(change, account, refs, message);
    });
}

void archive_account_tx(store::db::Connection& connection, std::int64_t account_id) {
    in_transaction(connection, [&] { store::db::archive_account(connection, account_id); });
}

void delete_account_tx(store::db::Connection& connection, std::int64_t account_id) {
    in_transaction(connection, [&] { store::db::delete_account_rows(connection, account_id); });
}

}  // namespace tw::service
