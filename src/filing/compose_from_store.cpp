#include "filing/compose_from_store.h"

#include "filing/staged_files.h"
#include "store/db/accounts.h"
#include "store/db/message_rows.h"
#include "store/message_files.h"

namespace tw::filing {

content::ComposeSource store_compose_source(store::db::Connection& connection,
                                            const std::filesystem::path& data_dir) {
    return {
        [&connection](std::int64_t message_id) -> std::optional<content::ComposeLocation> {
            const auto row = store::db::get_message_location(connection, message_id);
            if (!row) return std::nullopt;
            return content::ComposeLocation{row->account_id, row->folder_role};
        },
        [&connection](std::int64_t account_id) { return store::db::get_account(connection, account_id); },
        [data_dir](std::int64_t account_id, std::int64_t message_id) {
            return store::read_message_file(data_dir, account_id, message_id);
        },
        [data_dir](const std::vector<content::AttachmentContent>& attachments) {
            return stage_forward_attachments(data_dir, attachments);
        },
    };
}

records::PreparedDraft prepare_compose(store::db::Connection& connection, const std::filesystem::path& data_dir,
                                       const content::ComposeRequest& request) {
    return content::prepare_compose(store_compose_source(connection, data_dir), request);
}

}  // namespace tw::filing
