#pragma once
// The signed-in remote viewers: at most 64 sessions in memory, each named by
// the hash of its token (the token itself is never kept), each reaching a
// list of accounts and live while used within the last 12 hours. A session
// that ends, whichever way (sign-out, eviction, expiry, losing its last
// account, a forgotten device, renewal), is handed to the table's `ended`
// callback once, after the table's lock is released, so that its upload
// folder goes with it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "remote/upload_dirs.h"

namespace tw::remote {

inline constexpr std::size_t kMaxSessions = 64;
inline constexpr std::chrono::seconds kSessionIdle{43200};
inline constexpr std::uint64_t kSessionUploadLimit = 1073741824;  // 1 GiB over a session's life
inline constexpr std::size_t kSessionDeviceNameChars = 80;
// Uploads over a session's life, empty ones included: each costs a folder.
inline constexpr std::size_t kSessionUploadCount = 10000;

using SteadyClock = std::chrono::steady_clock;
using AccountIds = std::vector<std::int64_t>;
using AttachablePaths = std::set<std::filesystem::path>;

// What a command request may reach, and the session that asks (whose
// searches take turns with each other only).
struct CommandScope {
    AccountIds accounts;
    AttachablePaths attachable;
    SessionId id;
};

// The answer of the upload-size check.
struct UploadGrant {
    enum class Kind { no_session, over_limit, granted } kind = Kind::no_session;
    std::optional<SessionId> id;  // granted only
};

// A live session as the devices list shows it.
struct LiveSession {
    std::string device_id;
    std::string device_name;
    AccountIds accounts;
    boost::asio::ip::address peer;
    SteadyClock::duration idle{};  // since its last use
};

// A new session's token (none when the caller's own session was joined and
// it keeps its token) and the session's accounts.
struct SessionStart {
    std::optional<std::string> token;
    AccountIds accounts;
};

class SessionTable {
public:
    using Clock = std::function<SteadyClock::time_point()>;
    using Ended = std::function<void(const std::vector<SessionId>&)>;

    // `now` reads the monotonic clock (tests pass their own); `ended` is
    // told of every session that ends, outside the lock; either may be empty.
    explicit SessionTable(Clock now = {}, Ended ended = {});
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // Adds `accounts` to the live session of `current` when there is one
    // (answering no token), else makes a new session: the stale ones are
    // pruned first and, at 64, the least recently used is evicted. The
    // device id is kept as sent (sign-in refuses one over 256 bytes), so
    // that it names the same device as its remembered rows; the name is
    // kept without control characters and cut to 80 characters.
    SessionStart start_session(const std::optional<std::string>& current, const AccountIds& accounts,
                               std::string_view device_id, std::string_view device_name,
                               const boost::asio::ip::address& peer);

    // The six checks. Each finds the token's live session, counts as its use
    // (its idle time starts again) and answers; none when there is no live
    // session (a stale one met is ended).
    std::optional<AccountIds> check_accounts(std::string_view token);
    std::optional<std::string> check_device(std::string_view token);
    std::optional<CommandScope> check_command(std::string_view token);
    // Adds `bytes` to the session's upload total when it stays within 1 GiB
    // and the session has made fewer than 10,000 uploads, and answers the
    // session's id; over either limit the totals stay.
    UploadGrant check_upload_size(std::string_view token, std::uint64_t bytes);
    bool check_add_upload(std::string_view token, const std::filesystem::path& path);
    bool check_add_paths(std::string_view token, const std::vector<std::filesystem::path>& paths);

    // The live session's accounts, without counting as use and without
    // ending a stale one (the event stream's periodic recheck).
    std::optional<AccountIds> session_accounts(std::string_view token) const;
    bool session_exists(std::string_view token) const;

    // Ends the token's session, live or stale; its id, or none.
    std::optional<SessionId> end_session(std::string_view token);
    // Ends every session of the device (for all its accounts).
    std::vector<SessionId> end_device_sessions(std::string_view device_id);
    // Takes the account out of every session; those left with none end.
    std::vector<SessionId> drop_account(std::int64_t account_id);
    std::vector<SessionId> end_all_sessions();

    // The live sessions (the stale ones are ended first).
    std::vector<LiveSession> live_sessions();

    std::size_t size() const;

private:
    struct Session {
        SessionId id;
        AccountIds accounts;  // in the order added, no duplicates
        std::string device_id;
        std::string device_name;
        SteadyClock::time_point last_used;
        AttachablePaths attachable;
        std::uint64_t uploaded = 0;
        boost::asio::ip::address peer;
        std::size_t uploads = 0;  // empty ones included
    };
    using Table = std::map<std::string, Session, std::less<>>;  // by token hash

    SteadyClock::time_point now() const;
    bool is_live(const Session& session, SteadyClock::time_point now) const;
    // Under the lock: the live session of the token, refreshed; a stale one
    // is moved to `ended`.
    Session* find_live(std::string_view token, std::vector<SessionId>& ended);
    void prune(SteadyClock::time_point now, std::vector<SessionId>& ended);
    void tell_ended(const std::vector<SessionId>& ended) const;
    // Runs `answer` with the token's live session (null for none) under the
    // lock, then tells of a stale session met.
    template <class Answer>
    auto visit_live(std::string_view token, Answer answer);
    // Ends, under the lock, every session for which `ends` is true (it may
    // change the session first).
    template <class Ends>
    std::vector<SessionId> end_where(Ends ends);

    const Clock clock_;
    const Ended ended_;
    mutable std::mutex mutex_;
    Table table_;  // guarded by mutex_
};

// Ends sessions as the program does: removing their upload folders from
// the data directory.
SessionTable::Ended remove_upload_dirs_of(std::filesystem::path data_dir);

}  // namespace tw::remote
