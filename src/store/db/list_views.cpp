#include "store/db/list_views.h"

#include "store/db/message_columns.h"
#include "store/db/query.h"
#include "store/db/unicode_lower.h"

namespace tw::store::db {
namespace {

std::vector<std::int64_t> view_folder_ids(Connection& connection, const std::string& scope_sql,
                                          const records::View& view) {
    const Value account = view.account_id;
    if (view.kind == "folder")
        return query_list(connection,
                          filled("SELECT id FROM folders WHERE id = ?2 AND (?1 IS NULL OR account_id = ?1) AND {}",
                                 scope_sql),
                          {account, view.folder_id.value_or(0)}, read_integer);
    if (view.kind == "starred")
        return query_list(connection,
                          filled("SELECT id FROM folders WHERE role NOT IN ('trash', 'junk') "
                                 "AND (?1 IS NULL OR account_id = ?1) AND {}",
                                 scope_sql),
                          {account}, read_integer);
    const std::string role = view.role.value_or("");
    return query_list(
        connection,
        filled("SELECT id FROM folders WHERE role = ?2 AND (?1 IS NULL OR account_id = ?1) AND {}", scope_sql),
        {account, role}, read_integer);
}

// The sort value that a typed prefix is matched against.
std::string_view sort_value_sql(const std::optional<std::string>& field) {
    if (field == "from") return "COALESCE(NULLIF(m.from_name, ''), m.from_addr)";
    if (field == "subject") return "m.subject";
    if (field == "to") return "LTRIM(m.to_text, '\"'' ')";
    return "''";
}

bool is_prefix_field(const std::optional<std::string>& field) {
    return field == "from" || field == "subject" || field == "to";
}

// The number of characters in valid UTF-8 text, as SQLite's substr counts
// them: every byte that does not continue a character starts one.
std::int64_t character_count(std::string_view text) {
    std::int64_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::optional<ViewPosition> first_position(Connection& connection, std::string_view value_sql,
                                           const std::string& order, const std::string& filter,
                                           std::string_view condition, Params parameters) {
    const std::string sql = "SELECT rn - 1, id FROM ( SELECT m.id AS id, " + std::string(value_sql) +
                            " AS val, ROW_NUMBER() OVER (ORDER BY " + order + ") AS rn FROM messages m WHERE " +
                            filter + " ) WHERE " + std::string(condition) + " ORDER BY rn LIMIT 1";
    return query_row(connection, sql, parameters,
                     [](const Row& row) { return ViewPosition{row.integer(0), row.integer(1)}; });
}

// The first row whose value begins with the prefix, both in lower case. The
// value's first characters are compared with the prefix as they are, not as
// a pattern: no character of the prefix is a wild card, and no length of
// it is too complex for the library.
std::optional<ViewPosition> first_with_prefix(Connection& connection, std::string_view value_sql,
                                              const std::string& order, const std::string& filter,
                                              std::string_view prefix) {
    const std::string lowered = unicode_lower(prefix);
    const Value parameters[] = {lowered, character_count(lowered)};
    return first_position(connection, value_sql, order, filter, "substr(unicode_lower(val), 1, ?2) = ?1",
                          parameters);
}

bool sorted_by_date(const records::View& view) {
    const std::string sort = view.sort.value_or("");
    return sort != "from" && sort != "to" && sort != "subject" && sort != "size";
}

// In the date order (date, then id, both one way) a message's place is the
// number of the view's messages before it, which the folder's date index
// counts without numbering every row.
std::optional<ViewPosition> date_order_position(Connection& connection, const records::View& view,
                                                const std::string& filter, std::int64_t message_id) {
    const auto date = query_row(connection, "SELECT m.date FROM messages m WHERE m.id = ?1 AND " + filter,
                                {message_id}, read_integer, Caching::once);
    if (!date) return std::nullopt;
    const char* later = view.desc == false ? "<" : ">";
    const std::string before = std::string("(m.date ") + later + " ?1 OR (m.date = ?1 AND m.id " + later + " ?2))";
    const std::string sql = "SELECT COUNT(*) FROM messages m WHERE " + filter + " AND " + before;
    const std::int64_t position = query_one(connection, sql, {*date, message_id}, read_integer, Caching::once);
    return ViewPosition{position, message_id};
}

}  // namespace

std::optional<std::string> view_filter_sql(Connection& connection, const AccountScope& scope,
                                           const records::View& view) {
    const std::vector<std::int64_t> ids = view_folder_ids(connection, account_scope_sql(scope, "account_id"), view);
    if (ids.empty()) return std::nullopt;
    const std::string joined = joined_ids(ids);
    if (view.kind == "starred") return "m.flagged = 1 AND +m.folder_id IN (" + joined + ")";
    if (ids.size() == 1) return "m.folder_id = " + joined;
    return "m.folder_id IN (" + joined + ")";
}

std::string view_order_sql(const records::View& view) {
    const std::string direction = view.desc == false ? "ASC" : "DESC";
    const std::string sort = view.sort.value_or("");
    std::string_view column;
    if (sort == "from") column = "m.from_name COLLATE NOCASE";
    else if (sort == "to") column = "m.to_text COLLATE NOCASE";
    else if (sort == "subject") column = "m.subject COLLATE NOCASE";
    else if (sort == "size") column = "m.size";
    else return "m.date " + direction + ", m.id " + direction;
    return std::string(column) + " " + direction + ", m.date DESC, m.id DESC";
}

std::vector<records::MessageRow> list_view_page(Connection& connection, const AccountScope& scope,
                                                const records::View& view, std::int64_t offset, std::int64_t limit) {
    const auto filter = view_filter_sql(connection, scope, view);
    if (!filter) return {};
    const std::string order = view_order_sql(view);
    const std::string sql = "SELECT " + std::string(message_list_columns) +
                            " FROM (SELECT m.id AS pid FROM messages m WHERE " + *filter + " ORDER BY " + order +
                            " LIMIT ?1 OFFSET ?2) p JOIN messages m ON m.id = p.pid "
                            "JOIN folders f ON f.id = m.folder_id ORDER BY " +
                            order;
    return query_list(connection, sql, {limit, offset}, read_message_row);
}

// Counting walks every message of the view, which a large folder makes the
// dearest part of a page; while nothing changed the database, the view's
// counts are those of its previous page. The mark is read before counting,
// so what is kept is never older than its mark; inside a transaction every
// page counts afresh.
ViewCounts view_counts(Connection& connection, const AccountScope& scope, const records::View& view) {
    const auto filter = view_filter_sql(connection, scope, view);
    if (!filter) return {};
    const std::string sql = "SELECT COUNT(*), COALESCE(SUM(m.seen = 0), 0) FROM messages m WHERE " + *filter;
    const std::optional<ChangeMark> mark = connection.change_mark();
    if (mark) {
        if (const auto kept = connection.counts_memo().find(sql, *mark)) return ViewCounts{(*kept)[0], (*kept)[1]};
    }
    const ViewCounts counts =
        query_one(connection, sql, {}, [](const Row& row) { return ViewCounts{row.integer(0), row.integer(1)}; });
    if (mark) connection.counts_memo().keep(sql, *mark, {counts.total, counts.unread});
    return counts;
}

std::optional<ViewPosition> find_view_position(Connection& connection, const AccountScope& scope,
                                               const records::View& view, std::optional<std::int64_t> message_id,
                                               const std::optional<std::string>& field,
                                               const std::optional<std::string>& prefix) {
    const std::string order = view_order_sql(view);
    const auto filter = view_filter_sql(connection, scope, view);
    if (!filter) return std::nullopt;
    const std::string_view value_sql = sort_value_sql(field);
    if (message_id && sorted_by_date(view)) return date_order_position(connection, view, *filter, *message_id);
    if (message_id) {
        const Value parameters[] = {*message_id};
        return first_position(connection, value_sql, order, *filter, "id = ?1", parameters);
    }
    if (!prefix || prefix->empty() || !is_prefix_field(field)) return std::nullopt;
    return first_with_prefix(connection, value_sql, order, *filter, *prefix);
}

}  // namespace tw::store::db
