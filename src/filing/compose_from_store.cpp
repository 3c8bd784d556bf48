#include "content/compose/compose_from_store.h"

#include "store/db/accounts.h"
#include "store/db/message_rows.h"
#include "store/message_files.h"

namespace tw::content {

ComposeSource store_compose_source(store::db::Connection& connection, const std::filesystem::path& data_dir) {
    return {
        [&connection](std::int64_t message_id) -> std::optional<ComposeLocation> {
            const auto row = store::db::get_message_location(connection, message_id);
            if (!row) return std::nullopt;
            return ComposeLocation{row->account_id, row->folder_role};
        },
        [&connection](std::int64_t account_id) { return store::db::get_account(connection, account_id); },
        [data_dir](std::int64_t account_id, std::int64_t message_id) {
            return store::read_message_file(data_dir, account_id, message_id);
        },
    };
}

records::PreparedDraft prepare_compose(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                       const ComposeRequest& request) {
    return prepare_compose(store_compose_source(connection, data_dir), data_dir, request);
}

}  // namespace tw::content
