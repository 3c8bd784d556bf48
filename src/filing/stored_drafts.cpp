#include "filing/stored_drafts.h"

#include "base/error.h"
#include "filing/filed_message.h"
#include "store/db/folders.h"
#include "store/db/message_rows.h"

namespace tw::filing {
namespace db = store::db;

std::int64_t store_draft(actions::MailChange& change, const records::Account& account, const DraftRefs& refs,
                         const content::BuiltMessage& message) {
    const auto folder = db::find_folder_by_role(change.connection, account.id, "drafts");
    if (!folder) throw Error("This account has no Drafts folder");
    // The new version is stored before the old one goes, so a failure never
    // leaves the user without either.
    const std::int64_t id = file_built_message(change, *folder, message, FiledAs::draft);
    if (refs.draft_id) discard_draft_message(change, *refs.draft_id);
    return id;
}

void discard_draft_message(actions::MailChange& change, std::int64_t message_id) {
    const auto row = db::get_message_location(change.connection, message_id);
    if (!row) return;
    if (row->draft || row->folder_role == "drafts") actions::erase_messages(change, {message_id});
}

}  // namespace tw::filing
