#include "store/db/message_columns.h"

namespace tw::store::db {

records::MessageRow read_message_row(const Row& row) {
    return {
        .id = row.integer(0),
        .account_id = row.integer(1),
        .folder_id = row.integer(2),
        .folder_name = row.text(3),
        .folder_role = row.text(4),
        .from_name = row.text(5),
        .from_addr = row.text(6),
        .to_text = row.text(7),
        .subject = row.text(8),
        .preview = row.text(9),
        .date = row.integer(10),
        .seen = row.boolean(11),
        .flagged = row.boolean(12),
        .answered = row.boolean(13),
        .draft = row.boolean(14),
        .has_attach = row.boolean(15),
        .size = row.integer(16),
        .snippet = std::nullopt,
    };
}

}  // namespace tw::store::db
