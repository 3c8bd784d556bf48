#include "store/db/account_scope.h"

namespace tw::store::db {

std::string joined_ids(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (std::int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::string account_scope_sql(const AccountScope& scope, std::string_view column) {
    if (!scope) return "1";
    if (scope->empty()) return "0";
    return std::string(column) + " IN (" + joined_ids(*scope) + ")";
}

}  // namespace tw::store::db
