/*
 * Turns message ids into rows, and rows into the forms the actions need: groups per folder, server
 * targets and plain id lists. Targets and ids keep the order of the rows they are taken from, and
 * execute_for_ids runs one statement over such an id list.
 */
#include "actions/message_refs.h"

#include <span>
#include <string>

#include "store/db/account_scope.h"
#include "store/db/query.h"

namespace tw::actions {
namespace db = store::db;

// Rows come back in the order of message_ids, and an id given twice gives its row twice.
std::vector<db::MessageLocation> load_message_refs(db::Connection& connection,
                                                   const std::vector<std::int64_t>& message_ids) {
    std::vector<db::MessageLocation> rows;
    rows.reserve(message_ids.size());
    for (const std::int64_t id : message_ids) {
        if (auto row = db::get_message_location(connection, id)) rows.push_back(std::move(*row));
    }
    return rows;
}

// Copies the rows, so the groups do not depend on the list passed in, which may be a temporary.
FolderGroups group_by_folder(const std::vector<db::MessageLocation>& rows) {
    FolderGroups groups;
    for (const db::MessageLocation& row : rows) groups[{row.account_id, row.folder_path}].push_back(row);
    return groups;
}

std::vector<std::string> imap_flag_list(bool seen, bool flagged) {
    std::vector<std::string> flags;
    if (seen) flags.emplace_back("\\Seen");
    if (flagged) flags.emplace_back("\\Flagged");
    return flags;
}

std::vector<records::Target> targets_of(const std::vector<db::MessageLocation>& rows) {
    std::vector<records::Target> targets;
    targets.reserve(rows.size());
    for (const db::MessageLocation& row : rows) targets.push_back({row.uid, row.message_id});
    return targets;
}

std::vector<std::int64_t> ids_of(const std::vector<db::MessageLocation>& rows) {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const db::MessageLocation& row : rows) ids.push_back(row.id);
    return ids;
}

// An empty Message-ID counts as a missing one.
bool lacks_message_id(const db::MessageLocation& row) { return !row.message_id || row.message_id->empty(); }

// The value is bound as ?1 again for each chunk. An error in a later chunk leaves the earlier ones
// updated until the caller's transaction rolls back.
void execute_for_ids(db::Connection& connection, std::string_view statement_template, std::int64_t value,
                     const std::vector<std::int64_t>& ids) {
    for (const std::span<const std::int64_t> chunk : db::id_chunks(ids)) {
        // The text differs per chunk, so it is prepared once rather than cached.
        db::execute(connection, db::filled(statement_template, db::joined_ids(chunk)), {value}, db::Caching::once);
    }
}

}  // namespace tw::actions
