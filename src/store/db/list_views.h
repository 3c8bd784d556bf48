#pragma once
// The message list: a View (kind, account, role or folder, sort) turned into
// SQL, one page of rows, the view's counts and the position of a message or
// of a typed prefix in the view's order. A view naming a folder outside the
// caller's scope, an unknown role or another account's folder is simply
// empty: no rows, counts (0, 0), no position.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/display.h"
#include "records/view.h"
#include "store/db/account_scope.h"
#include "store/db/connection.h"

namespace tw::store::db {

// The condition over "messages m" that selects the view's messages, built
// from the ids of the view's folders; absent when no folder belongs to the
// view. The starred view spans every folder but trash and junk. Throws Error
// with the library's text.
std::optional<std::string> view_filter_sql(Connection& connection, const AccountScope& scope,
                                           const records::View& view);

// The ORDER BY text of the view's sort ("from", "to", "subject", "size",
// anything else by date), descending unless `desc` is false. Ties go newest
// first and then highest id, except in the date order, where the id follows
// the chosen direction.
std::string view_order_sql(const records::View& view);

// One page of the view in its order, `offset` rows skipped, at most `limit`
// rows (the caller passes offset >= 0 and limit 1 .. 25000). List rows carry
// no snippet. Throws Error with the library's text.
std::vector<records::MessageRow> list_view_page(Connection& connection, const AccountScope& scope,
                                                const records::View& view, std::int64_t offset, std::int64_t limit);

struct ViewCounts {
    std::int64_t total = 0;
    std::int64_t unread = 0;

    bool operator==(const ViewCounts&) const = default;
};

// The number of the view's messages and of those not seen. Throws Error
// with the library's text.
ViewCounts view_counts(Connection& connection, const AccountScope& scope, const records::View& view);

struct ViewPosition {
    std::int64_t position = 0;  // from 0 in the view's order
    std::int64_t message_id = 0;

    bool operator==(const ViewPosition&) const = default;
};

// Where a message stands in the view (a given id wins), or the first message
// whose sort value of `field` ("from": name or else address, "subject", "to":
// without leading quotes and blanks) starts with `prefix`, compared in
// Unicode lower case with every character taken literally, at any length
// of the prefix. Absent when nothing matches, the prefix is empty, the
// field is another one, or the view is empty. Throws Error with the
// library's text.
std::optional<ViewPosition> find_view_position(Connection& connection, const AccountScope& scope,
                                               const records::View& view, std::optional<std::int64_t> message_id,
                                               const std::optional<std::string>& field,
                                               const std::optional<std::string>& prefix);

}  // namespace tw::store::db
