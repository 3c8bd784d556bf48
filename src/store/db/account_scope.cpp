/*
 * Builds pieces of SQL text, mainly for limiting statements to certain accounts or ids. Ids are
 * written into the text as decimal numbers, so they need no escaping or binding.
 */
#include "store/db/account_scope.h"

#include <algorithm>

namespace tw::store::db {

std::string joined_ids(std::span<const std::int64_t> ids) {
    std::string out;
    for (std::int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::vector<std::span<const std::int64_t>> id_chunks(std::span<const std::int64_t> ids) {
    std::vector<std::span<const std::int64_t>> chunks;
    // 900 ids give pieces of 400, 400 and 100.
    for (std::size_t start = 0; start < ids.size(); start += ids_per_statement)
        chunks.push_back(ids.subspan(start, std::min(ids_per_statement, ids.size() - start)));
    return chunks;
}

std::string filled(std::string_view pattern, std::string_view text) {
    std::string out(pattern);
    out.replace(out.find("{}"), 2, text);
    return out;
}

std::string account_scope_sql(const AccountScope& scope, std::string_view column) {
    // No scope means no limit, while an empty list matches no row; swapping the two would show
    // every account to a caller allowed none.
    if (!scope) return "1";
    if (scope->empty()) return "0";
    return std::string(column) + " IN (" + joined_ids(*scope) + ")";
}

}  // namespace tw::store::db
