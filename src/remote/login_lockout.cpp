/*
 * Counts failed attempts per key and turns the counts into timed locks; apart from that it keeps a
 * short list of failed sign-ins for display. The caller builds an attempt's keys, asks
 * login_locked, and reports the outcome with record_login_failure or clear_login_failures. Nothing
 * here refuses an attempt or skips counting while a lock runs, so both are up to the caller. The
 * failure counts and the trusted peers share one mutex, and the displayed list has its own.
 */
#include "remote/login_lockout.h"

#include <algorithm>

#include "base/unix_time.h"
#include "base/utf8.h"

namespace tw::remote {
namespace {

using std::chrono::steady_clock;

// Doubles once for each failure past `lock_from`. With 5, the 5th failure gives 30 s, the 6th 60
// s, the 9th 480 s, and the 10th 960 s, cut to 900 s. The loop ends once the limit is reached, so
// a huge count neither runs long nor overflows.
std::chrono::seconds lock_time(std::uint32_t count, std::uint32_t lock_from) {
    std::chrono::seconds lock = kFirstLock;
    for (std::uint32_t n = lock_from; n < count && lock < kLongestLock; ++n) lock *= 2;
    return std::min(lock, kLongestLock);
}

// Cuts between decoded characters rather than bytes, so that a multi-byte character is not split.
std::string first_chars(std::string_view text, std::size_t count) {
    std::u32string chars = utf8::decode(text);
    if (chars.size() > count) chars.resize(count);
    return utf8::encode(chars);
}

}  // namespace

LockoutKeys password_keys(const boost::asio::ip::address& peer, std::string_view email) {
    const std::string address = peer.to_string();
    const std::string account = "acct:" + std::string(email);
    // The account key stays out of `keys` because it has its own threshold and is skipped for
    // trusted peers.
    return LockoutKeys{{"ip:" + address, account + " from " + address}, account, address};
}

LockoutKeys resume_keys(const boost::asio::ip::address& peer) {
    const std::string address = peer.to_string();
    return LockoutKeys{{"ip:" + address}, std::nullopt, address};
}

LoginLockout::LoginLockout(Clock now, UnixClock unix_now) : clock_(std::move(now)), unix_clock_(std::move(unix_now)) {}

steady_clock::time_point LoginLockout::now() const { return clock_ ? clock_() : steady_clock::now(); }

std::optional<std::uint64_t> LoginLockout::login_locked(const LockoutKeys& keys) const {
    const steady_clock::time_point at = now();
    std::lock_guard lock(failures_mutex_);
    std::optional<steady_clock::duration> wait;
    const auto consider = [&](std::string_view key) {
        const auto it = failures_.find(key);
        // An expired lock no longer holds, but its count stays, so the next failure locks for
        // longer instead of starting from one.
        if (it == failures_.end() || !it->second.locked_until || *it->second.locked_until <= at) return;
        wait = std::max(wait.value_or(steady_clock::duration::zero()), *it->second.locked_until - at);
    };
    for (const std::string& key : keys.keys) consider(key);
    if (keys.account) {
        const auto trusted = trusted_.find(*keys.account);
        // A peer that has signed in to this account escapes only the account-wide lock; its own
        // keys, considered above, still hold it.
        const bool known_peer = trusted != trusted_.end() &&
                                std::find(trusted->second.begin(), trusted->second.end(), keys.peer) !=
                                    trusted->second.end();
        if (!known_peer) consider(*keys.account);
    }
    if (!wait) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*wait).count();
    // The cast drops the fraction: 29.9 s is reported as 29, and 0.4 s would be 0 without the
    // minimum of 1.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds));
}

void LoginLockout::count_failure(Failures& failures, std::uint32_t lock_from, steady_clock::time_point at) {
    // Stops at the maximum, because wrapping round to 0 would bring the count below the threshold.
    if (failures.count < UINT32_MAX) ++failures.count;
    if (failures.count >= lock_from) failures.locked_until = at + lock_time(failures.count, lock_from);
}

void LoginLockout::record_login_failure(const LockoutKeys& keys) {
    const steady_clock::time_point at = now();
    std::lock_guard lock(failures_mutex_);
    for (const std::string& key : keys.keys) count_failure(failures_[key], kLockFromFailure, at);
    if (keys.account) count_failure(failures_[*keys.account], kAccountLockFromFailure, at);
    if (failures_.size() > kLockoutKeysBeforePruning) {
        // A dropped entry loses its count too, so a key with 4 failures starts over. Running locks
        // are kept, even if the map then stays above the limit.
        std::erase_if(failures_, [at](const auto& entry) {
            return !entry.second.locked_until || *entry.second.locked_until <= at;
        });
    }
}

void LoginLockout::clear_login_failures(const LockoutKeys& keys) {
    std::lock_guard lock(failures_mutex_);
    for (const std::string& key : keys.keys) failures_.erase(key);
    if (!keys.account) return;
    failures_.erase(*keys.account);
    std::deque<std::string>& peers = trusted_[*keys.account];
    // Removing the peer before putting it in front avoids duplicates and keeps the list ordered by
    // latest success, so the one dropped at the end is the peer whose last success is oldest.
    std::erase(peers, keys.peer);
    peers.push_front(keys.peer);
    if (peers.size() > kTrustedAddressesPerAccount) peers.pop_back();
}

void LoginLockout::record_failed_sign_in(const boost::asio::ip::address& peer, std::string_view email) {
    records::FailedSignIn failure{unix_clock_ ? unix_clock_() : std::max<std::int64_t>(0, unix_now()),
                                  peer.to_string(), first_chars(email, kFailedSignInChars)};
    std::lock_guard lock(list_mutex_);
    failed_sign_ins_.push_front(std::move(failure));
    while (failed_sign_ins_.size() > kFailedSignInsKept) failed_sign_ins_.pop_back();
}

std::vector<records::FailedSignIn> LoginLockout::list_failed_sign_ins() const {
    std::lock_guard lock(list_mutex_);
    return {failed_sign_ins_.begin(), failed_sign_ins_.end()};
}

}  // namespace tw::remote
