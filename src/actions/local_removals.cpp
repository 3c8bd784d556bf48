#include "actions/local_removals.h"

#include "store/db/file_removals.h"
#include "store/db/folders.h"
#include "store/db/message_removal.h"
#include "store/db/transaction.h"

namespace tw::actions {

void delete_messages_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                        const std::vector<std::int64_t>& message_ids) {
    store::db::FileRemovals removals;
    store::db::Transaction transaction(connection);
    store::db::delete_messages(connection, message_ids, removals);
    transaction.commit();
    store::db::remove_files(data_dir, removals);
}

void delete_folder_tx(store::db::Connection& connection, const std::filesystem::path& data_dir,
                      std::int64_t folder_id) {
    store::db::FileRemovals removals;
    store::db::Transaction transaction(connection);
    store::db::delete_folder_rows(connection, folder_id, removals);
    transaction.commit();
    store::db::remove_files(data_dir, removals);
}

}  // namespace tw::actions
