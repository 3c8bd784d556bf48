/*
 * Decides whether a password or a device's remembered tokens sign a viewer in, and keeps or
 * forgets those devices. Both checks ask the lockout first, record a failure or clear the earlier
 * ones, and return an outcome rather than start a session. The password check does the same lookup
 * and comparison whether or not the account exists, so that the steps taken do not differ.
 * Remembered tokens are stored and looked up by hash. Forgetting changes the database first and
 * then the session table, which is updated even if the database fails.
 */
#include "remote/sign_in.h"

#include <array>
#include <future>
#include <memory>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/error.h"
#include "base/unix_time.h"
#include "base/white_space.h"
#include "content/text_util.h"
#include "remote/tokens.h"
#include "store/db/accounts.h"
#include "store/db/lookups.h"
#include "store/db/remote_devices.h"
#include "store/secret_entries.h"

namespace tw::remote {
namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

// Also passed to the password lookup, so that an unknown address goes through the same steps as a
// known one.
constexpr std::int64_t kNoAccount = -1;
// Bounds the database queries one resume can cause: of 40 tokens sent, the first 32 are looked up
// and the other 8 ignored.
constexpr std::size_t kTokensTried = 32;

// Gives both passwords the same 32-byte length, which the fixed-length comparison needs whatever
// the lengths of the texts.
Digest sha256_of(std::string_view text) {
    Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

// The first account with this address (any case) when it signs in with a
// password; else kNoAccount. A database error counts as no account.
std::int64_t password_account(state::SharedConnection& db, std::string_view email) {
    // `email` must arrive trimmed and in lower case, since only the stored address is folded here.
    // The connection is locked just for the listing, so the slower password lookup runs without
    // it.
    std::vector<records::Account> accounts;
    try {
        auto connection = db.lock();
        accounts = store::db::list_accounts(*connection);
    } catch (const Error&) {
        return kNoAccount;
    }
    for (const records::Account& account : accounts) {
        if (content::unicode_lowercase(account.email) != email) continue;
        return account.auth_type == "password" ? account.id : kNoAccount;
    }
    return kNoAccount;
}

// The saved password, or a fresh random text in its place when there is
// none, the lookup fails or it does not answer within the limit. The lookup
// runs on a thread of its own, so that a secret store that never answers
// holds only that thread.
SecretText saved_password_or_stand_in(std::int64_t account_id, const SignInOptions& options) {
    const PasswordLookup lookup = options.lookup ? options.lookup : [](std::int64_t id) {
        return store::get_account_password(id);
    };
    // Shared with the thread, which may still be running after this function gave up waiting. The
    // lookup and the id are captured by value for the same reason.
    auto answer = std::make_shared<std::promise<SecretText>>();
    std::future<SecretText> saved = answer->get_future();
    std::thread([answer, lookup, account_id] {
        try {
            answer->set_value(lookup(account_id));
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is carried
            // to the future and rethrown by get() below.
            answer->set_exception(std::current_exception());
        }
    }).detach();
    // A future taken from a promise does not block when destroyed, unlike one from std::async, so
    // a timeout really does let this function return.
    if (saved.wait_for(options.lookup_limit) == std::future_status::ready) {
        try {
            SecretText text = saved.get();
            if (account_id != kNoAccount) return text;
        } catch (const std::exception&) {
            // No saved password: compared against a stand-in all the same.
        }
    }
    return SecretText(new_device_token());
}

SignInOutcome refused() { return SignInOutcome{SignInOutcome::Kind::refused, {}, 0}; }

SignInOutcome locked(std::uint64_t wait) { return SignInOutcome{SignInOutcome::Kind::locked, {}, wait}; }

}  // namespace

SignInOutcome check_password_sign_in(state::SharedConnection& db, LoginLockout& lockout,
                                     const boost::asio::ip::address& peer, std::string_view email,
                                     std::string_view password, const SignInOptions& options) {
    const std::string address = content::unicode_lowercase(trim(email));
    const LockoutKeys keys = password_keys(peer, address);
    // Asked before anything else, so a locked caller costs no database or secret store work and
    // its attempt is not recorded as another failure.
    if (const std::optional<std::uint64_t> wait = lockout.login_locked(keys)) return locked(*wait);

    const std::int64_t account_id = password_account(db, address);
    const SecretText saved = saved_password_or_stand_in(account_id, options);
    const Digest given_digest = sha256_of(password);
    const Digest saved_digest = sha256_of(saved.view());
    // CRYPTO_memcmp takes a time that does not depend on where the digests differ, unlike an
    // ordinary comparison that stops at the first difference.
    const bool same = CRYPTO_memcmp(given_digest.data(), saved_digest.data(), given_digest.size()) == 0;
    // A match alone is not enough: there must be a real account, and an empty password is refused
    // even if the saved one is empty too.
    if (same && account_id != kNoAccount && !password.empty()) {
        lockout.clear_login_failures(keys);
        return SignInOutcome{SignInOutcome::Kind::accepted, {account_id}, 0};
    }
    lockout.record_login_failure(keys);
    lockout.record_failed_sign_in(peer, address);
    return refused();
}

// The caller keeps the connection locked for the whole call. Each token may belong to a different
// account, and one accepted token is enough for the resume to succeed.
SignInOutcome resume_device(store::db::Connection& connection, LoginLockout& lockout,
                            const boost::asio::ip::address& peer, std::string_view device_id,
                            const std::vector<std::string>& tokens) {
    const LockoutKeys keys = resume_keys(peer);
    if (const std::optional<std::uint64_t> wait = lockout.login_locked(keys)) return locked(*wait);

    AccountIds accounts;
    const std::size_t tried = std::min(tokens.size(), kTokensTried);
    for (std::size_t i = 0; i < tried; ++i) {
        const std::string hash = token_hash(tokens[i]);
        std::optional<std::int64_t> account;
        try {
            account = store::db::query_device_account(connection, hash, device_id);
        } catch (const Error&) {
            // A failed query counts against this token alone; the later ones are still tried.
            continue;
        }
        if (!account) continue;
        try {
            // The time is held at zero or above, in case the system clock stands before 1970.
            store::db::note_remote_device_resume(connection, hash, std::max<std::int64_t>(0, unix_now()),
                                                 keys.peer);
        } catch (const Error&) {
            // The device still resumes; only its last-seen time stays old.
        }
        // Two tokens for the same account add it once, so tokens for accounts 3, 5 and 3 give {3,
        // 5}.
        if (std::find(accounts.begin(), accounts.end(), *account) == accounts.end()) accounts.push_back(*account);
    }
    // One failure is recorded for the whole request, however many tokens it carried.
    if (accounts.empty()) {
        lockout.record_login_failure(keys);
        lockout.record_failed_sign_in(peer, kRememberedComputer);
        return refused();
    }
    lockout.clear_login_failures(keys);
    return SignInOutcome{SignInOutcome::Kind::accepted, std::move(accounts), 0};
}

// The row receives the token's hash, so the returned text is the one chance to give the token to
// the device. A database error passes to the caller before any token is returned.
std::string remember_device(store::db::Connection& connection, std::int64_t account_id, std::string_view device_id,
                            std::string_view device_name, const boost::asio::ip::address& peer) {
    std::string token = new_device_token();
    store::db::remember_remote_device(
        connection, store::db::RememberedDevice{account_id, std::string(device_id), token_hash(token),
                                                std::string(device_name), std::max<std::int64_t>(0, unix_now()),
                                                peer.to_string()});
    return token;
}

std::vector<SessionId> forget_device(store::db::Connection& connection, SessionTable& sessions,
                                     std::string_view device_id) {
    try {
        store::db::forget_remote_device(connection, device_id);
    } catch (const Error&) {
        // Its sessions end all the same; the rows can be forgotten again.
    }
    // Covers every session with this device id, whichever accounts it reaches, and returns the ids
    // of those ended.
    return sessions.end_device_sessions(device_id);
}

std::vector<SessionId> forget_account_devices(store::db::Connection& connection, SessionTable& sessions,
                                              std::int64_t account_id) {
    try {
        store::db::forget_account_devices(connection, account_id);
    } catch (const Error&) {
        // The sessions lose the account all the same.
    }
    // Sessions that also reach other accounts stay signed in to those; the ids returned are of
    // sessions left with no account.
    return sessions.drop_account(account_id);
}

}  // namespace tw::remote
