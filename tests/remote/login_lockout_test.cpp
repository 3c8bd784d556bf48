// The lock-out on a clock the test moves: the doubling locks, the keys of a
// password sign-in and of a resume, the account's own budget across
// addresses that spares the addresses that signed in to it, and the newest
// failed sign-ins.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/login_lockout.h"

namespace tw::remote {
namespace {

using namespace std::chrono_literals;

// Drives the sign-in lock-out with failures and successes under chosen keys and reads back how
// many seconds a key still has to wait. The fixture owns both clocks, so locks run out without
// sleeping. Keys come from password_keys, which ties an address to an account, or from
// resume_keys, which knows the address alone. Failures under the one count for the other when the
// address is the same.
boost::asio::ip::address address(const std::string& text) { return boost::asio::ip::make_address(text); }

class LoginLockoutTest : public testing::Test {
protected:
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1000h;
    std::int64_t unix_now_ = 1700000000;
    // The lambdas read the fields on each call, so a change to now_ or unix_now_ takes effect at
    // once. Both fields are declared earlier and so are already set when this is built.
    LoginLockout lockout_{[this] { return now_; }, [this] { return unix_now_; }};

    void fail(const LockoutKeys& keys, int times) {
        for (int i = 0; i < times; ++i) lockout_.record_login_failure(keys);
    }
};

TEST_F(LoginLockoutTest, LocksFromTheFifthFailureDoublingUpToFifteenMinutes) {
    const LockoutKeys keys = resume_keys(address("127.0.0.2"));
    fail(keys, 4);
    EXPECT_FALSE(lockout_.login_locked(keys));
    // The fifth failure locks for 30 s and each further one doubles that. After 480 the next would
    // be 960, which the limit of fifteen minutes cuts to 900.
    const std::vector<std::uint64_t> locks = {30, 60, 120, 240, 480, 900, 900};
    for (const std::uint64_t lock : locks) {
        fail(keys, 1);
        EXPECT_EQ(lockout_.login_locked(keys), lock);
        // For the 30 s lock this moves the clock by 29.6 s. The remaining 0.4 s is rounded up, so
        // a locked key is not told to wait 0 seconds.
        now_ += std::chrono::seconds(lock) - 400ms;
        EXPECT_EQ(lockout_.login_locked(keys), 1u) << "0.4 s left is told as 1";
        now_ += 400ms;
        EXPECT_FALSE(lockout_.login_locked(keys)) << lock;
    }
    lockout_.clear_login_failures(keys);
    fail(keys, 4);
    EXPECT_FALSE(lockout_.login_locked(keys)) << "cleared";
}

TEST_F(LoginLockoutTest, AnAccountLockedFromOneAddressStillSignsInFromAnother) {
    const LockoutKeys attacker = password_keys(address("127.0.0.66"), "owner@example.org");
    const LockoutKeys owner = password_keys(address("127.0.0.7"), "owner@example.org");
    fail(attacker, 5);
    EXPECT_EQ(lockout_.login_locked(attacker), 30u);
    EXPECT_FALSE(lockout_.login_locked(owner));
    EXPECT_FALSE(lockout_.login_locked(password_keys(address("127.0.0.66"), "other@example.org")) == std::nullopt)
        << "the attacker's address is locked for every account";
}

TEST_F(LoginLockoutTest, GuessesSpreadOverAddressesLockTheAccountButNotTheOwnersAddress) {
    const LockoutKeys owner = password_keys(address("127.0.0.7"), "owner@example.org");
    // A success recorded before any failure is what marks this address as known to the account, so
    // it has to come before the guesses.
    lockout_.clear_login_failures(owner);  // the owner signed in from here
    // Every guess comes from a new address and fails once, so no address nears its own limit and
    // only the account's total grows.
    for (int i = 0; i < static_cast<int>(kAccountLockFromFailure); ++i) {
        const LockoutKeys guesser = password_keys(address("127.0.1." + std::to_string(i)), "owner@example.org");
        ASSERT_FALSE(lockout_.login_locked(guesser)) << i;
        fail(guesser, 1);
    }
    EXPECT_EQ(lockout_.login_locked(password_keys(address("127.0.2.1"), "owner@example.org")), 30u)
        << "a new address waits";
    EXPECT_FALSE(lockout_.login_locked(owner)) << "the owner's address goes on";
    EXPECT_FALSE(lockout_.login_locked(password_keys(address("127.0.2.1"), "else@example.org")));
}

TEST_F(LoginLockoutTest, AResumeClearsOnlyTheAddress) {
    const LockoutKeys password = password_keys(address("127.0.0.3"), "a@example.org");
    fail(password, 5);
    ASSERT_TRUE(lockout_.login_locked(resume_keys(address("127.0.0.3")))) << "the address is shared";
    // One second past the 30 s lock. The lock has run out but the failure counts remain until they
    // are cleared.
    now_ += 31s;
    lockout_.clear_login_failures(resume_keys(address("127.0.0.3")));
    EXPECT_FALSE(lockout_.login_locked(resume_keys(address("127.0.0.3"))));
    lockout_.record_login_failure(password);
    // This is the sixth failure for the account from that address, hence 60. Had the resume
    // cleared that count too, there would be no lock.
    EXPECT_EQ(lockout_.login_locked(password), 60u) << "the account from that address kept its count";
}

TEST_F(LoginLockoutTest, PruningPastTenThousandKeysKeepsTheLockedOnes) {
    const LockoutKeys locked = resume_keys(address("10.0.0.1"));
    fail(locked, 5);
    for (int i = 0; i < 10001; ++i) lockout_.record_login_failure(resume_keys(address("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256))));
    EXPECT_EQ(lockout_.login_locked(locked), 30u);
    const LockoutKeys pruned = resume_keys(address("10.1.0.0"));
    // With its first failure still counted, these four would make five and lock the address.
    fail(pruned, 4);
    EXPECT_FALSE(lockout_.login_locked(pruned)) << "its first failure was pruned";
}

TEST_F(LoginLockoutTest, TheNewestTwentyFailedSignInsAreKept) {
    for (int i = 0; i < 21; ++i) {
        ++unix_now_;
        lockout_.record_failed_sign_in(address("127.0.0." + std::to_string(i + 1)), "u" + std::to_string(i));
    }
    // The 22nd entry, so two of the twenty-two must go. It carries the same time as u20, and its
    // 400 characters are cut to 320.
    lockout_.record_failed_sign_in(address("::1"), std::string(400, 'e'));
    const std::vector<records::FailedSignIn> list = lockout_.list_failed_sign_ins();
    ASSERT_EQ(list.size(), kFailedSignInsKept);
    EXPECT_EQ(list[0], (records::FailedSignIn{unix_now_, "::1", std::string(320, 'e')}));
    EXPECT_EQ(list[1].email, "u20");
    EXPECT_EQ(list.back().email, "u2") << "u0 and u1 were pushed out";
}

}  // namespace
}  // namespace tw::remote
