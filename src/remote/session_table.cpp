/*
 * Keeps sessions in a map keyed by token hash, with one mutex around every access to it. Token
 * lookups, pruning, eviction and bulk removal gather the ids of the sessions they erase while
 * holding the lock, and report them to the callback after releasing it. Expiry has no timer: a
 * stale session stays in the map until a call that prunes, looks up its token or removes it comes
 * along. The checks share one path that finds the session, renews its idle time and copies an
 * answer out.
 */
#include "remote/session_table.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "remote/tokens.h"

namespace tw::remote {

namespace {

// The name as the devices list may show it: no control characters.
std::string shown_device_name(std::string_view name) {
    // Works on decoded characters so that the cut cannot split a multi-byte one. Control
    // characters go first and so do not use up the 80 places.
    std::u32string chars = utf8::decode(name);
    std::erase_if(chars, [](char32_t c) { return utf8::is_control(c); });
    if (chars.size() > kSessionDeviceNameChars) chars.resize(kSessionDeviceNameChars);
    return utf8::encode(chars);
}

// Keeps the order and skips duplicates: adding {5, 7} to {3, 5} gives {3, 5, 7}. The account lists
// rely on this to hold each id once.
void add_missing(AccountIds& into, const AccountIds& accounts) {
    for (const std::int64_t account : accounts)
        if (std::find(into.begin(), into.end(), account) == into.end()) into.push_back(account);
}

}  // namespace

SessionTable::SessionTable(Clock now, Ended ended) : clock_(std::move(now)), ended_(std::move(ended)) {}

SteadyClock::time_point SessionTable::now() const { return clock_ ? clock_() : SteadyClock::now(); }

// The limit is inclusive: a session idle for exactly 43,200 seconds is live, and any longer makes
// it stale. One without accounts is not live however recently it was used.
bool SessionTable::is_live(const Session& session, SteadyClock::time_point at) const {
    return at - session.last_used <= kSessionIdle && !session.accounts.empty();
}

// The caller holds the lock, and passes `ended` to tell_ended once it has let go. Erasing returns
// the next iterator, so the loop advances only in the other branch.
void SessionTable::prune(SteadyClock::time_point at, std::vector<SessionId>& ended) {
    for (auto it = table_.begin(); it != table_.end();) {
        if (is_live(it->second, at)) {
            ++it;
        } else {
            ended.push_back(it->second.id);
            it = table_.erase(it);
        }
    }
}

// The pointer leads into the table and is good only while the lock is held; callers copy what they
// need before releasing it.
SessionTable::Session* SessionTable::find_live(std::string_view token, std::vector<SessionId>& ended) {
    const auto it = table_.find(token_hash(token));
    if (it == table_.end()) return nullptr;
    const SteadyClock::time_point at = now();
    if (!is_live(it->second, at)) {
        ended.push_back(it->second.id);
        table_.erase(it);
        return nullptr;
    }
    it->second.last_used = at;
    return &it->second;
}

// Call without holding the mutex: it is not recursive, so a callback that used the table again
// would deadlock, and slow work in it would block every other request.
void SessionTable::tell_ended(const std::vector<SessionId>& ended) const {
    if (!ended.empty() && ended_) ended_(ended);
}

SessionStart SessionTable::start_session(const std::optional<std::string>& current, const AccountIds& accounts,
                                         std::string_view device_id, std::string_view device_name,
                                         const boost::asio::ip::address& peer) {
    std::vector<SessionId> ended;
    SessionStart start;
    {
        std::lock_guard lock(mutex_);
        const SteadyClock::time_point at = now();
        if (current) {
            // A stale session is not joined; it falls through and is pruned below. A joined one
            // keeps its own device id, name and peer, and the ones passed in go unused.
            if (const auto it = table_.find(token_hash(*current)); it != table_.end() && is_live(it->second, at)) {
                add_missing(it->second.accounts, accounts);
                it->second.last_used = at;
                return SessionStart{std::nullopt, it->second.accounts};
            }
        }
        // Pruning before the count means a live session is evicted only when 64 live ones remain.
        // Removing one leaves 63, and the insertion below brings the table back to 64.
        prune(at, ended);
        if (table_.size() >= kMaxSessions) {
            const auto oldest = std::min_element(table_.begin(), table_.end(), [](const auto& a, const auto& b) {
                return a.second.last_used < b.second.last_used;
            });
            ended.push_back(oldest->second.id);
            table_.erase(oldest);
        }
        std::string token = new_device_token();
        std::string hash = token_hash(token);
        // The id is the first 16 characters of the token's hash, so it can be passed around and
        // reported without the token. The parse result is used unchecked, which relies on every
        // hash beginning with a valid id.
        Session session{*SessionId::parse(std::string_view(hash).substr(0, 16)),
                        {},
                        std::string(device_id),
                        shown_device_name(device_name),
                        at,
                        {},
                        0,
                        peer};
        add_missing(session.accounts, accounts);
        // The accounts are copied into the answer here because the next line moves the session
        // into the table.
        start = SessionStart{std::move(token), session.accounts};
        table_.insert_or_assign(std::move(hash), std::move(session));
    }
    tell_ended(ended);
    return start;
}

// Returns the answer by value, after the lock is gone, so `answer` must not hand back the session
// pointer or a reference into the session.
template <class Answer>
auto SessionTable::visit_live(std::string_view token, Answer answer) {
    std::vector<SessionId> ended;
    auto result = [&] {
        std::lock_guard lock(mutex_);
        return answer(find_live(token, ended));
    }();
    tell_ended(ended);
    return result;
}

std::optional<AccountIds> SessionTable::check_accounts(std::string_view token) {
    return visit_live(token, [](Session* session) -> std::optional<AccountIds> {
        if (!session) return std::nullopt;
        return session->accounts;
    });
}

std::optional<std::string> SessionTable::check_device(std::string_view token) {
    return visit_live(token, [](Session* session) -> std::optional<std::string> {
        if (!session) return std::nullopt;
        return session->device_id;
    });
}

std::optional<CommandScope> SessionTable::check_command(std::string_view token) {
    return visit_live(token, [](Session* session) -> std::optional<CommandScope> {
        if (!session) return std::nullopt;
        return CommandScope{session->accounts, session->attachable, session->id};
    });
}

UploadGrant SessionTable::check_upload_size(std::string_view token, std::uint64_t bytes) {
    return visit_live(token, [bytes](Session* session) {
        if (!session) return UploadGrant{};
        // Written as a subtraction so that a huge `bytes` cannot overflow a sum; it cannot go
        // below zero because `uploaded` never passes the limit. With 1,073,741,000 bytes used, 824
        // more are granted and 825 are refused.
        if (bytes > kSessionUploadLimit - session->uploaded || session->uploads >= kSessionUploadCount)
            return UploadGrant{UploadGrant::Kind::over_limit, {}};
        session->uploaded += bytes;
        ++session->uploads;
        return UploadGrant{UploadGrant::Kind::granted, session->id};
    });
}

// True means the session was live, not that the path was new: the set ignores one it already
// holds.
bool SessionTable::check_add_upload(std::string_view token, const std::filesystem::path& path) {
    return visit_live(token, [&](Session* session) {
        if (session) session->attachable.insert(path);
        return session != nullptr;
    });
}

bool SessionTable::check_add_paths(std::string_view token, const std::vector<std::filesystem::path>& paths) {
    return visit_live(token, [&](Session* session) {
        if (session) session->attachable.insert(paths.begin(), paths.end());
        return session != nullptr;
    });
}

// Being const, it leaves a stale session in the table for a later call to end and report, and the
// last-used time stays as it was.
std::optional<AccountIds> SessionTable::session_accounts(std::string_view token) const {
    std::lock_guard lock(mutex_);
    const auto it = table_.find(token_hash(token));
    if (it == table_.end() || !is_live(it->second, now())) return std::nullopt;
    return it->second.accounts;
}

bool SessionTable::session_exists(std::string_view token) const { return session_accounts(token).has_value(); }

// Liveness is not tested, so a stale session is removed and reported here as well. A second call
// with the same token finds nothing and reports nothing.
std::optional<SessionId> SessionTable::end_session(std::string_view token) {
    std::optional<SessionId> id;
    {
        std::lock_guard lock(mutex_);
        const auto it = table_.find(token_hash(token));
        if (it == table_.end()) return std::nullopt;
        id = it->second.id;
        table_.erase(it);
    }
    tell_ended({*id});
    return id;
}

// `ends` is called once for each session, under the lock, so it must not call back into the table.
template <class Ends>
std::vector<SessionId> SessionTable::end_where(Ends ends) {
    std::vector<SessionId> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = table_.begin(); it != table_.end();) {
            if (ends(it->second)) {
                ended.push_back(it->second.id);
                it = table_.erase(it);
            } else {
                ++it;
            }
        }
    }
    tell_ended(ended);
    return ended;
}

std::vector<SessionId> SessionTable::end_device_sessions(std::string_view device_id) {
    return end_where([device_id](const Session& session) { return session.device_id == device_id; });
}

// The predicate edits while it tests: dropping account 3 turns {3, 5} into {5}, which stays, and
// {3} into an empty list, which ends. The result names only the sessions that ended.
std::vector<SessionId> SessionTable::drop_account(std::int64_t account_id) {
    return end_where([account_id](Session& session) {
        std::erase(session.accounts, account_id);
        return session.accounts.empty();
    });
}

std::vector<SessionId> SessionTable::end_all_sessions() {
    return end_where([](const Session&) { return true; });
}

std::vector<LiveSession> SessionTable::live_sessions() {
    std::vector<SessionId> ended;
    std::vector<LiveSession> live;
    {
        std::lock_guard lock(mutex_);
        // One reading of the clock serves both the pruning and the idle times, so no listed
        // session shows more than 12 hours idle.
        const SteadyClock::time_point at = now();
        prune(at, ended);
        for (const auto& [hash, session] : table_)
            live.push_back(LiveSession{session.device_id, session.device_name, session.accounts, session.peer,
                                       at - session.last_used});
    }
    tell_ended(ended);
    return live;
}

// Counts stale sessions not yet pruned, so it can exceed the number live_sessions lists.
std::size_t SessionTable::size() const {
    std::lock_guard lock(mutex_);
    return table_.size();
}

// The callback owns its copy of the path, so it can outlive the caller's.
SessionTable::Ended remove_upload_dirs_of(std::filesystem::path data_dir) {
    return [data_dir = std::move(data_dir)](const std::vector<SessionId>& ids) {
        remove_session_upload_dirs(data_dir, ids);
    };
}

}  // namespace tw::remote
