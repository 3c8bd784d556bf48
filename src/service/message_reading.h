#pragma once
// The read-only operations on mail: a page of a message list, a message's
// place in its list, search, one message as shown, sender suggestions, the
// synchronisation status, and the request to synchronise now. None of them
// changes a message (reading does not mark it read).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "records/display.h"
#include "records/view.h"
#include "service/scope.h"
#include "store/db/list_views.h"

namespace tw::service {

inline constexpr std::int64_t kMaxPageRows = 25000;
inline constexpr std::int64_t kMaxSearchResults = 1000;

// One page of the view with its counts; offset below 0 reads as 0, limit is
// held to 1 .. kMaxPageRows. Throws Error kNotAvailableText for a view of an
// account outside the scope, or the database's text.
records::MessagePage list_messages(state::AppState& state, const AccountScope& scope, const records::View& view,
                                   std::int64_t offset, std::int64_t limit);

// The 0-based place and id of the message, or of the first one whose sort
// field starts with the prefix; nothing when none matches.
std::optional<store::db::ViewPosition> view_position(state::AppState& state, const AccountScope& scope,
                                                     const records::View& view, std::optional<std::int64_t> id,
                                                     const std::optional<std::string>& field,
                                                     const std::optional<std::string>& prefix);

// What a search answers when a newer search of the same caller replaced it.
inline constexpr const char* kSearchReplacedText = "A newer search replaced this one";

// Newest hits first, limit held to 1 .. kMaxSearchResults. `caller` names
// who asks (a window): a newer search of the same caller stops this one,
// which then throws Error kSearchReplacedText; otherwise the database's
// text.
records::SearchPage search_messages(state::AppState& state, const AccountScope& scope, std::string_view query,
                                    std::int64_t limit, const std::string& caller);
// The same in a turn taken before, as the call arrived.
records::SearchPage search_messages(state::AppState& state, const AccountScope& scope, std::string_view query,
                                    std::int64_t limit, const store::search::SearchTurns::Turn& turn);

// The message as shown. Throws Error kNotAvailableText, "That message is no
// longer available", "This message could not be read", or the store's
// text (e.g. "That message is missing from this computer").
records::MessageDetail get_message(state::AppState& state, const AccountScope& scope, std::int64_t id);

// At most 8 senders in scope for the typed text; none for fewer than two
// bytes after trimming, without reading the database.
std::vector<records::Address> suggest_contacts(state::AppState& state, const AccountScope& scope, std::string_view q);

// The stored status of every account in scope. Never touches the database.
std::vector<nlohmann::ordered_json> get_sync_status(state::AppState& state, const AccountScope& scope);

// Full to every worker (no scope) or to the workers of the scope's accounts.
void sync_now(state::AppState& state, const AccountScope& scope);

}  // namespace tw::service
