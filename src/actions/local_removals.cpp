/*
 * Opens the transaction before the store's deletion and commits as the last step, so an exception
 * on the way leaves the function before the commit and no half-done deletion is kept.
 */
#include "actions/local_removals.h"

#include "store/db/folders.h"
#include "store/db/message_removal.h"
#include "store/db/transaction.h"

namespace tw::actions {

void delete_messages_tx(store::db::Connection& connection, const std::vector<std::int64_t>& message_ids) {
    store::db::Transaction transaction(connection);
    store::db::delete_messages(connection, message_ids);
    transaction.commit();
}

void delete_folder_tx(store::db::Connection& connection, std::int64_t folder_id) {
    store::db::Transaction transaction(connection);
    store::db::delete_folder_rows(connection, folder_id);
    transaction.commit();
}

}  // namespace tw::actions
