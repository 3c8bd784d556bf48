#include "sync/message_refs.h"

#include <algorithm>
#include <span>
#include <string>

#include "store/db/query.h"

namespace tw::sync {
namespace db = store::db;

std::vector<db::MessageLocation> load_message_refs(db::Connection& connection,
                                                   const std::vector<std::int64_t>& message_ids) {
    std::vector<db::MessageLocation> rows;
    rows.reserve(message_ids.size());
    for (const std::int64_t id : message_ids) {
        if (auto row = db::get_message_location(connection, id)) rows.push_back(std::move(*row));
    }
    return rows;
}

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

bool lacks_message_id(const db::MessageLocation& row) { return !row.message_id || row.message_id->empty(); }

namespace {

std::string joined_ids(std::span<const std::int64_t> ids) {
    std::string text;
    for (const std::int64_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return text;
}

std::string with_ids(std::string_view statement_template, const std::string& ids) {
    std::string statement(statement_template);
    const auto at = statement.find("{}");
    if (at != std::string::npos) statement.replace(at, 2, ids);
    return statement;
}

}  // namespace

void execute_for_ids(db::Connection& connection, std::string_view statement_template, std::int64_t value,
                     const std::vector<std::int64_t>& ids) {
    const std::span<const std::int64_t> all(ids);
    for (std::size_t start = 0; start < all.size(); start += id_chunk_size) {
        const auto chunk = all.subspan(start, std::min(id_chunk_size, all.size() - start));
        // The text differs per chunk, so it is prepared once rather than cached.
        db::execute(connection, with_ids(statement_template, joined_ids(chunk)), {value}, db::Caching::once);
    }
}

}  // namespace tw::sync
