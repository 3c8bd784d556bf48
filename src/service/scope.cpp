/*
 * Decides which accounts a caller may reach. An absent scope sets no limit, a present one admits
 * only the accounts it lists, and an empty list admits none. The checks that need the database use
 * the caller's connection and take no lock, so a caller can keep its own lock from the check
 * through the change.
 */
#include "service/scope.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/error.h"
#include "store/db/lookups.h"
#include "store/db/query.h"

namespace tw::service {

bool in_scope(const AccountScope& scope, std::int64_t account_id) {
    return !scope || std::find(scope->begin(), scope->end(), account_id) != scope->end();
}

void check_account_scope(const AccountScope& scope, std::int64_t account_id) {
    if (!in_scope(scope, account_id)) throw Error(kNotAvailableText);
}

void check_view_scope(const AccountScope& scope, const records::View& view) {
    if (view.account_id) check_account_scope(scope, *view.account_id);
}

void check_folder_scope(const AccountScope& scope, store::db::Connection& connection, std::int64_t folder_id) {
    const std::optional<std::int64_t> account = store::db::query_folder_account(connection, folder_id);
    if (!account) {
        if (scope) throw Error(kNotAvailableText);
        return;
    }
    check_account_scope(scope, *account);
}

void check_messages_scope(const AccountScope& scope, store::db::Connection& connection,
                          const std::vector<std::int64_t>& message_ids) {
    if (!scope || message_ids.empty()) return;
    const std::string condition = account_scope_sql(scope, "account_id");
    const std::span<const std::int64_t> ids(message_ids);
    // 12000 ids are checked in three queries of 5000, 5000 and 2000; the first one that finds a
    // foreign message ends the check.
    for (std::size_t at = 0; at < ids.size(); at += kScopeChunk) {
        const auto chunk = ids.subspan(at, std::min(kScopeChunk, ids.size() - at));
        // Searches for a counterexample: a listed message whose account does not meet the scope
        // condition. An id without a row yields none and so passes.
        const std::string sql = "SELECT EXISTS(SELECT 1 FROM messages WHERE id IN (" +
                                store::db::joined_ids(chunk) + ") AND NOT (" + condition + "))";
        if (store::db::query_one(connection, sql, {}, store::db::read_boolean, store::db::Caching::once))
            throw Error(kNotAvailableText);
    }
}

void check_batch_size(std::size_t count) {
    if (count > kMaxBatch) throw Error(kTooManyText);
}

void refuse_remote_account_change(const AccountScope& scope) {
    if (scope) throw Error(kRemoteAccountChangeText);
}

}  // namespace tw::service
