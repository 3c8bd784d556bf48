#pragma once
// Signing in with an account's address and mail password, resuming with
// remembered device tokens, remembering and forgetting devices. The
// lock-out (login_lockout.h) is asked first and told every outcome.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "base/secret_text.h"
#include "remote/login_lockout.h"
#include "remote/session_table.h"
#include "state/shared_connection.h"
#include "store/db/connection.h"

namespace tw::remote {

// A device's id and name longer than this are refused at sign-in and resume.
inline constexpr std::size_t kMaxDeviceTextBytes = 256;

struct SignInOutcome {
    enum class Kind { accepted, refused, locked } kind = Kind::refused;
    AccountIds accounts;     // accepted: the one account of a password, the accounts of a resume
    std::uint64_t wait = 0;  // locked: whole seconds
};

// The saved password of an account; throws Error when there is none.
using PasswordLookup = std::function<SecretText(std::int64_t account_id)>;

struct SignInOptions {
    // The secret store's (store::get_account_password) unless replaced.
    PasswordLookup lookup;
    // A lookup that has not answered by then counts as no saved password.
    std::chrono::milliseconds lookup_limit{5000};
    // The sign-in route answers a refusal no sooner than this after the
    // request arrived, so that it takes as long for an unknown address as for
    // a known one. It waits on a timer: no thread is held meanwhile.
    std::chrono::milliseconds refusal_minimum{750};
};

// Checks `password` against the saved password of the account whose address
// is `email` (trimmed, any case by Unicode rules) and that signs in with a
// password. The accounts are read under the connection's lock, which is
// released before the secret store is asked. Never fails: every error is a
// refusal. Answers at once: padding a refusal is the caller's.
SignInOutcome check_password_sign_in(state::SharedConnection& db, LoginLockout& lockout,
                                     const boost::asio::ip::address& peer, std::string_view email,
                                     std::string_view password, const SignInOptions& options = {});

// The accounts that the first 32 of `tokens` open for the device, each once,
// in order of first appearance; each token that opens one has its resume
// noted. Refused when none opens any. Never fails.
SignInOutcome resume_device(store::db::Connection& connection, LoginLockout& lockout,
                            const boost::asio::ip::address& peer, std::string_view device_id,
                            const std::vector<std::string>& tokens);

// Remembers the device for the account with a new token, replacing the
// device's old row for that account in one transaction, and answers the
// token (the only time it exists in clear). Throws Error with the database's
// text.
std::string remember_device(store::db::Connection& connection, std::int64_t account_id, std::string_view device_id,
                            std::string_view device_name, const boost::asio::ip::address& peer);

// Forgets the device's rows (an error is ignored) and ends its sessions for
// every account; the ids of the sessions ended.
std::vector<SessionId> forget_device(store::db::Connection& connection, SessionTable& sessions,
                                     std::string_view device_id);

// Forgets the account's remembered devices (an error is ignored) and takes
// it out of every session; the ids of the sessions left with none, ended.
std::vector<SessionId> forget_account_devices(store::db::Connection& connection, SessionTable& sessions,
                                              std::int64_t account_id);

}  // namespace tw::remote
