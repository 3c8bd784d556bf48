#pragma once
// The columns of a message-list row and their reader, shared by list pages
// and search results.
#include <string_view>

#include "records/display.h"
#include "store/db/statement.h"

namespace tw::store::db {

// Over "messages m" joined with "folders f".
inline constexpr std::string_view message_list_columns =
    "m.id, m.account_id, m.folder_id, f.name, f.role, m.from_name, m.from_addr, m.to_text, m.subject, "
    "m.preview, m.date, m.seen, m.flagged, m.answered, m.draft, m.has_attach, m.size";
inline constexpr int message_list_column_count = 17;

// The MessageRow of columns 0-16, without snippet. Throws Error on a value of
// another type.
records::MessageRow read_message_row(const Row& row);

}  // namespace tw::store::db
