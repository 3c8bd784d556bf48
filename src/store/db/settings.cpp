#include "store/db/settings.h"

#include <algorithm>

#include "base/error.h"
#include "store/db/query.h"

namespace tw::store::db {

std::optional<std::string> get_setting(Connection& connection, std::string_view key) {
    try {
        return query_row(connection, "SELECT value FROM settings WHERE key = ?1", {key}, read_text);
    } catch (const Error& error) {
        log_diagnostic(std::string("setting could not be read: ") + error.what());
        return std::nullopt;
    }
}

std::map<std::string, std::string> list_settings(Connection& connection) {
    std::map<std::string, std::string> settings;
    for (auto& [key, value] : query_list(connection, "SELECT key, value FROM settings", {}, [](const Row& row) {
             return std::pair(row.text(0), row.text(1));
         }))
        settings[std::move(key)] = std::move(value);
    return settings;
}

void upsert_setting(Connection& connection, std::string_view key, std::string_view value) {
    execute(connection,
            "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {key, value});
}

std::vector<records::Address> suggest_senders(Connection& connection, const AccountScope& scope,
                                              std::string_view typed) {
    std::string cleaned(typed);
    std::erase_if(cleaned, [](char c) { return c == '%' || c == '_'; });
    const std::string pattern = "%" + cleaned + "%";
    const std::string sql =
        "SELECT MAX(from_name), from_addr, COUNT(*) n FROM messages WHERE from_addr <> '' AND "
        "(from_addr LIKE ?1 OR from_name LIKE ?1) AND " +
        account_scope_sql(scope, "account_id") + " GROUP BY from_addr COLLATE NOCASE ORDER BY n DESC LIMIT 8";
    return query_list(connection, sql, {pattern},
                      [](const Row& row) { return records::Address{.name = row.text(0), .addr = row.text(1)}; });
}

}  // namespace tw::store::db
