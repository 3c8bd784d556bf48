/*
 * Answers the questions a mail window asks and passes on requests to synchronise. The scope is
 * applied by a check before the query, by handing it to the query, or by both. get_message holds
 * the database lock only while it looks up where the message is, then reads, parses and renders
 * the file without it. A search takes its caller's turn before it waits for the lock, which lets a
 * newer search replace one still waiting or running. Status and synchronisation requests go
 * through state.sync instead of the database.
 */
#include "service/message_reading.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/white_space.h"
#include "content/html/render.h"
#include "content/message_headers.h"
#include "content/mime_message.h"
#include "store/db/lookups.h"
#include "store/db/message_rows.h"
#include "store/db/settings.h"
#include "store/message_files.h"
#include "store/search/full_text_search.h"

namespace tw::service {
namespace {

constexpr const char* kMessageGoneText = "That message is no longer available";
constexpr const char* kUnreadableText = "This message could not be read";

// What get_message reads under the database lock.
struct StoredMessage {
    store::db::MessageLocation location;
    std::int64_t date = 0;
};

// Scope is checked first, so a message of a foreign account ends in kNotAvailableText, while an id
// without a message passes that check and ends in kMessageGoneText. One lock covers all three
// lookups, and it is released on return, before the caller turns to the file.
StoredMessage stored_message(state::AppState& state, const AccountScope& scope, std::int64_t id) {
    auto db = state.db.lock();
    check_messages_scope(scope, *db, {id});
    auto location = store::db::get_message_location(*db, id);
    if (!location) throw Error(kMessageGoneText);
    const auto date = store::db::query_message_date(*db, id);
    if (!date) throw Error(kMessageGoneText);
    return {std::move(*location), *date};
}

// Joins two sources: ids, folder, date and the seen, flagged and draft marks come from the
// database, while subject, addresses, body and attachments come from the parsed file. The date
// shown is therefore the stored one, not one taken from the headers here.
records::MessageDetail message_detail(const StoredMessage& stored, const content::MimeMessage& message) {
    const store::db::MessageLocation& at = stored.location;
    content::RenderedBody body = content::render_message(message, false);
    records::MessageDetail detail;
    detail.id = at.id;
    detail.account_id = at.account_id;
    detail.folder_id = at.folder_id;
    detail.folder_role = at.folder_role;
    // A message without a subject gets an empty one, as does one whose subject is only white
    // space.
    detail.subject = std::string(trim(content::header_subject(message).value_or("")));
    detail.from = content::address_list(message, "From");
    detail.to = content::address_list(message, "To");
    detail.cc = content::address_list(message, "Cc");
    detail.date = stored.date;
    detail.html = std::move(body.html);
    detail.has_remote = body.has_remote;
    detail.attachments = std::move(body.attachments);
    detail.seen = at.seen;
    detail.flagged = at.flagged;
    detail.draft = at.draft;
    return detail;
}

// The account id of a status entry, when it holds an integer one.
std::optional<std::int64_t> status_account(const nlohmann::ordered_json& status) {
    const auto found = status.find("account_id");
    // The type is tested before the value is taken, so an entry holding the string "7" or the
    // number 7.0 counts as having no account instead of raising a JSON error.
    if (found == status.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

}  // namespace

records::MessagePage list_messages(state::AppState& state, const AccountScope& scope, const records::View& view,
                                   std::int64_t offset, std::int64_t limit) {
    check_view_scope(scope, view);
    // Out-of-range requests are adjusted, not refused: offset -5 becomes 0, limit 0 becomes 1 and
    // limit 100000 becomes 25000.
    offset = std::max<std::int64_t>(offset, 0);
    limit = std::clamp<std::int64_t>(limit, 1, kMaxPageRows);
    // Rows and counts are read under one lock, so no change through this connection can make the
    // totals disagree with the page.
    auto db = state.db.lock();
    records::MessagePage page;
    page.rows = store::db::list_view_page(*db, scope, view, offset, limit);
    const store::db::ViewCounts counts = store::db::view_counts(*db, scope, view);
    page.total = counts.total;
    page.unread = counts.unread;
    return page;
}

std::optional<store::db::ViewPosition> view_position(state::AppState& state, const AccountScope& scope,
                                                     const records::View& view, std::optional<std::int64_t> id,
                                                     const std::optional<std::string>& field,
                                                     const std::optional<std::string>& prefix) {
    check_view_scope(scope, view);
    auto db = state.db.lock();
    return store::db::find_view_position(*db, scope, view, id, field, prefix);
}

records::SearchPage search_messages(state::AppState& state, const AccountScope& scope, std::string_view query,
                                    std::int64_t limit, const std::string& caller) {
    // The turn is taken while the arguments are evaluated, before the other overload waits for the
    // lock. The temporary lives until that call has returned, so the reference to it stays valid
    // throughout the search.
    return search_messages(state, scope, query, limit, state.searches.begin(caller));
}

records::SearchPage search_messages(state::AppState& state, const AccountScope& scope, std::string_view query,
                                    std::int64_t limit, const store::search::SearchTurns::Turn& turn) {
    limit = std::clamp<std::int64_t>(limit, 1, kMaxSearchResults);
    const auto replaced = [&turn] { return turn.replaced(); };
    auto db = state.db.lock();
    // A newer search may have come while this one waited for the connection.
    if (replaced()) throw Error(kSearchReplacedText);
    try {
        // The check is handed on as a callback, so that a search already under way can also learn
        // that it was replaced.
        return store::search::full_text_search(*db, scope, query, limit, replaced);
    } catch (const Error&) {
        // Any failure after a replacement is reported as the replacement, since the caller no
        // longer wants this result. Otherwise the original error is passed on unchanged.
        if (replaced()) throw Error(kSearchReplacedText);
        throw;
    }
}

records::MessageDetail get_message(state::AppState& state, const AccountScope& scope, std::int64_t id) {
    const StoredMessage stored = stored_message(state, scope, id);
    // Reading, opening and rendering the file need no database.
    const std::string raw = store::read_message_file(state.data_dir, stored.location.account_id, id);
    const std::optional<content::MimeMessage> message = content::parse_message(raw);
    if (!message) throw Error(kUnreadableText);
    return message_detail(stored, *message);
}

std::vector<records::Address> suggest_contacts(state::AppState& state, const AccountScope& scope, std::string_view q) {
    const std::string_view typed = trim(q);
    // The length is in bytes after trimming: " a " counts as one and gives nothing, while a single
    // "é" in UTF-8 counts as two and is searched.
    if (typed.size() < 2) return {};
    auto db = state.db.lock();
    return store::db::suggest_senders(*db, scope, typed);
}

std::vector<nlohmann::ordered_json> get_sync_status(state::AppState& state, const AccountScope& scope) {
    std::vector<nlohmann::ordered_json> statuses;
    for (auto& [key, status] : state.sync->context().status->snapshot()) {
        const std::optional<std::int64_t> account = status_account(status);
        // An entry without a usable account id is shown only when there is no scope, as it cannot
        // be matched to one. With scope {3}, the entry of account 3 is kept, while that of account
        // 4 and one without an id are left out. The id is read before the entry is moved away.
        if (account ? in_scope(scope, *account) : !scope) statuses.push_back(std::move(status));
    }
    return statuses;
}

void sync_now(state::AppState& state, const AccountScope& scope) {
    if (!scope) {
        state.sync->wake_all_sync_workers(sync::SyncRequest::Full);
        return;
    }
    // A scope that is present but empty wakes no worker, unlike an absent one, which wakes them
    // all.
    for (const std::int64_t account : *scope) state.sync->wake_sync_worker(account, sync::SyncRequest::Full);
}

}  // namespace tw::service
