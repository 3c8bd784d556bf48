#pragma once
// Slowing down the guessing of mail passwords and device tokens over the
// remote API, and the newest failed sign-ins the remote-access page shows.
//
// The rule: every key counts its failures and is locked from its 5th for
// 30 s, doubling with each further failure up to 900 s; a locked attempt is
// answered at once without being counted. A password sign-in is judged by
//  - "ip:<peer>": the peer's address (resumes use it too);
//  - "acct:<email> from <peer>": the account from that one address, so that
//    knowing an address lets nobody lock its owner out from elsewhere;
//  - "acct:<email>": the account from every address, a larger budget (locked
//    from its 20th failure) that slows guessing spread over many addresses.
//    It holds back only addresses that have not signed in to the account
//    since the program started, so the owner's own computers go on.
// A success clears the attempt's keys. Everything lives in memory.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "records/remote.h"

namespace tw::remote {

inline constexpr std::uint32_t kLockFromFailure = 5;
inline constexpr std::uint32_t kAccountLockFromFailure = 20;
inline constexpr std::chrono::seconds kFirstLock{30};
inline constexpr std::chrono::seconds kLongestLock{900};
inline constexpr std::size_t kLockoutKeysBeforePruning = 10000;
inline constexpr std::size_t kFailedSignInsKept = 20;
inline constexpr std::size_t kFailedSignInChars = 320;
inline constexpr std::size_t kTrustedAddressesPerAccount = 16;
inline constexpr std::string_view kRememberedComputer = "(remembered computer)";

// The keys of one attempt.
struct LockoutKeys {
    std::vector<std::string> keys;  // counted from the 5th failure
    std::optional<std::string> account;  // the account's key across addresses, if any
    std::string peer;                    // the peer's address as text
};

// A password sign-in's keys: `email` already trimmed and lower-cased.
LockoutKeys password_keys(const boost::asio::ip::address& peer, std::string_view email);
// A resume's key.
LockoutKeys resume_keys(const boost::asio::ip::address& peer);

class LoginLockout {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using UnixClock = std::function<std::int64_t()>;

    explicit LoginLockout(Clock now = {}, UnixClock unix_now = {});
    LoginLockout(const LoginLockout&) = delete;
    LoginLockout& operator=(const LoginLockout&) = delete;

    // None, or the whole seconds (at least 1) until the last lock of the
    // attempt's keys ends.
    std::optional<std::uint64_t> login_locked(const LockoutKeys& keys) const;
    // Counts one failure for each key; past 10000 keys the unlocked ones go.
    void record_login_failure(const LockoutKeys& keys);
    // Forgets the keys and trusts the peer for the account.
    void clear_login_failures(const LockoutKeys& keys);

    // Keeps the failure first in the list of the newest 20; `email` is cut
    // to 320 characters.
    void record_failed_sign_in(const boost::asio::ip::address& peer, std::string_view email);
    // Newest first.
    std::vector<records::FailedSignIn> list_failed_sign_ins() const;

private:
    struct Failures {
        std::uint32_t count = 0;
        std::optional<std::chrono::steady_clock::time_point> locked_until;
    };

    std::chrono::steady_clock::time_point now() const;
    static void count_failure(Failures& failures, std::uint32_t lock_from, std::chrono::steady_clock::time_point now);

    const Clock clock_;
    const UnixClock unix_clock_;

    mutable std::mutex failures_mutex_;
    std::map<std::string, Failures, std::less<>> failures_;              // guarded by failures_mutex_
    std::map<std::string, std::deque<std::string>, std::less<>> trusted_;  // account key -> peers; same mutex

    mutable std::mutex list_mutex_;
    std::deque<records::FailedSignIn> failed_sign_ins_;  // guarded by list_mutex_, newest first
};

}  // namespace tw::remote
