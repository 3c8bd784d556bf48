/*
 * Decides from the payload alone whether a session with the given accounts gets an event:
 * `account_id` is tried first, then `accounts`, and a payload that settles neither goes to
 * everyone.
 */
#include "remote/event_filter.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tw::remote {
namespace {

// The value as a signed 64-bit integer; none for fractions, text, and
// integers beyond that range.
std::optional<std::int64_t> as_int64(const nlohmann::ordered_json& value) {
    // is_number_integer() is true for unsigned values too, so the second test leaves those to the
    // range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsigned_value);
    }
    return std::nullopt;
}

bool holds(const AccountIds& accounts, std::int64_t id) {
    return std::find(accounts.begin(), accounts.end(), id) != accounts.end();
}

}  // namespace

bool event_concerns_session(const nlohmann::ordered_json& payload, const AccountIds& accounts) {
    if (!payload.is_object()) return true;
    if (const auto named = payload.find("account_id"); named != payload.end()) {
        // An unusable id does not decide: {"account_id":null} without `accounts` falls through and
        // reaches every session.
        if (const std::optional<std::int64_t> id = as_int64(*named)) return holds(accounts, *id);
    }
    const auto listed = payload.find("accounts");
    if (listed == payload.end() || !listed->is_array()) return true;
    // Elements that are no 64-bit integer match nobody: [3,"4"] reaches a session holding 3, but
    // not one holding only 4.
    return std::any_of(listed->begin(), listed->end(), [&](const nlohmann::ordered_json& element) {
        const std::optional<std::int64_t> id = as_int64(element);
        return id && holds(accounts, *id);
    });
}

}  // namespace tw::remote
