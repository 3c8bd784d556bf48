// Signing in with a mail password kept in the real keyring, resuming with
// remembered device tokens kept in the real encrypted store, and forgetting
// devices and accounts, with the sessions and the lock-out they feed.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "base/error.h"
#include "remote/remote_devices.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_state.h"
#include "remote/session_routes.h"
#include "remote/sign_in.h"
#include "remote/tokens.h"
#include "store/db/query.h"
#include "store/db_test_support.h"
#include "store/secret_entries.h"
#include "store/store_test_support.h"
#include "sync/sync_manager.h"
#include "remote_program.h"
#include "support/temp_dir.h"

namespace tw::remote {
namespace {

using namespace std::chrono_literals;
using Kind = SignInOutcome::Kind;
namespace fs = std::filesystem;

// The default peer of the helpers below. It is also the address a remembered device is later
// listed with.
const boost::asio::ip::address kPeer = boost::asio::ip::make_address("127.0.0.5");

// The time on the line "answered <seconds>" of a script's output.
double answered_at(const std::string& output) {
    // The word and its space are nine characters, so "answered 12.5" is read from "12.5". Output
    // without such a line gives 0.
    const std::size_t at = output.find("answered ");
    return at == std::string::npos ? 0 : std::stod(output.substr(at + 9));
}

// The fixture builds a whole app state over the test database: routes_ go into remote_, remote_
// into app_, and app_ is attached back to routes_. Tests then either call the sign-in functions
// directly through sign_in, resume and remember, or go through routes, in process with login or
// over TLS with a script.
class SignInTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The lookup keeps a pointer to this fixture, so no lookup may still be running once its
        // members are gone. TearDown sees to that by joining the pools.
        SignInOptions options{.lookup = [this](std::int64_t id) { return counted_lookup(id); }};
        // SetUp runs after construction, so this virtual call reaches a derived fixture's
        // override. From a constructor it would get the base value.
        options.refusal_minimum = route_refusal_minimum();
        routes_ = std::make_shared<SessionRoutes>(
            [this](std::function<void()> work) { boost::asio::post(blocking_, std::move(work)); },
            signed_out_handlers(), std::move(options));
        remote_ = std::make_shared<RemoteState>(std::make_shared<EventHub>(), pool_.get_executor(), routes_,
                                                data_dir());
        sync::SyncContext context{db_path(), data_dir(), [](const std::string&, const nlohmann::ordered_json&) {},
                                  std::make_shared<sync::SyncStatusTable>(), nullptr};
        // The app opens its own connection to the fixture's database file. Tests change rows
        // through db() and the code under test reads them through app_->db.
        app_ = std::make_shared<state::AppState>(
            data_dir(), sync::sync_manager_new(std::move(context)),
            store::db::open_database(db_path(), store::db::commands_cache_kib), remote_);
        // The routes had to exist before the state that contains them, so they get the app only
        // now and must not be asked for anything earlier.
        routes_->attach(app_);
    }

    void TearDown() override {
        // The passwords are stored outside the test's database, so each one has to be deleted by
        // id or it would outlive the test.
        for (const std::int64_t id : accounts_) store::delete_account_password(id);
        app_.reset();
        remote_.reset();
        // The joins wait for posted work, which may still end in counted_lookup and touch the
        // mutex and counter here. They therefore come before the database is torn down and the
        // members are destroyed.
        pool_.join();
        blocking_.join();
        DbTest::TearDown();
    }

    // Adds the account's row and its saved password, and notes the id so that TearDown can delete
    // the password again.
    std::int64_t account(const std::string& email, const std::string& password) {
        const std::int64_t id = add_account(email);
        store::set_account_password(id, password);
        accounts_.push_back(id);
        return id;
    }

    // Passes the lockable database rather than a held lock, because the check must let go of it
    // while the secret store is asked. It uses options_, which a test may change first; the served
    // routes keep the separate options they were given in SetUp.
    SignInOutcome sign_in(const std::string& email, const std::string& password,
                          const boost::asio::ip::address& peer = kPeer) {
        return check_password_sign_in(app_->db, remote_->lockout, peer, email, password, options_);
    }

    // Resuming needs no secret store, so the database lock is simply held for the whole call.
    SignInOutcome resume(const std::string& device, const std::vector<std::string>& tokens) {
        auto db = app_->db.lock();
        return resume_device(*db, remote_->lockout, kPeer, device, tokens);
    }

    // Returns the token that the device would present later to resume, which is also what resume
    // takes.
    std::string remember(std::int64_t id, const std::string& device) {
        auto db = app_->db.lock();
        return remember_device(*db, id, device, "Laptop", kPeer);
    }

    // Sign-in routes over the fixture's state with their own refusal time
    // and blocking pool.
    std::shared_ptr<SessionRoutes> routes_with(std::chrono::milliseconds refusal_minimum,
                                               boost::asio::thread_pool& blocking) {
        // These options keep the default lookup, so sign-ins through such routes do not add to
        // lookups_. The blocking pool is captured by reference and has to outlive the routes.
        SignInOptions options;
        options.refusal_minimum = refusal_minimum;
        auto routes = std::make_shared<SessionRoutes>(
            [&blocking](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); },
            signed_out_handlers(), std::move(options));
        routes->attach(app_);
        return routes;
    }

    // Hands a login request straight to the routes, with no network between. The reply can come
    // long after this returns, so the promise is shared with the responder, which keeps it alive.
    // Callers choose the peer address because the lock-out depends on it.
    static std::future<Reply> login(SessionRoutes& routes, const std::string& email, const std::string& password,
                                    const char* peer) {
        Request request;
        request.route = Route::login;
        request.peer = Peer(boost::asio::ip::make_address(peer), 40000);
        request.record = records::LoginReq{email, password, "laptop", "Laptop", false};
        auto answered = std::make_shared<std::promise<Reply>>();
        std::future<Reply> reply = answered->get_future();
        routes.handle(std::move(request), Responder([answered](Reply r) { answered->set_value(std::move(r)); }));
        return reply;
    }

    // The secret store's answer, each lookup counted as it ends.
    SecretText counted_lookup(std::int64_t account_id) {
        // The count goes up in a destructor so that it happens after the answer has been fetched,
        // and also if fetching it throws.
        struct Counted {
            SignInTest& test;
            ~Counted() {
                std::lock_guard lock(test.lookups_mutex_);
                ++test.lookups_;
                test.lookup_ended_.notify_all();
            }
        } counted{*this};
        return store::get_account_password(account_id);
    }

    // Waits (at most a minute) until `count` lookups in all have ended.
    // How long the served routes make a wrong password's refusal take.
    virtual std::chrono::milliseconds route_refusal_minimum() const { return SignInOptions{}.refusal_minimum; }

    bool await_lookups(int count) {
        std::unique_lock lock(lookups_mutex_);
        // The condition is tested before sleeping, so lookups that ended before the call count as
        // well. The result is false if the minute runs out first.
        return lookup_ended_.wait_for(lock, 60s, [&] { return lookups_ >= count; });
    }

    // Reads the table directly, so that a test can tell a deleted row from a token that is merely
    // refused.
    std::int64_t device_rows(const std::string& device) {
        return store::db::query_one(db(), "SELECT count(*) FROM remote_devices WHERE device_id = ?1", {device},
                                    store::db::read_integer);
    }

    boost::asio::thread_pool pool_{2};
    // The routes post their blocking work here, apart from pool_, whose executor belongs to the
    // remote state.
    boost::asio::thread_pool blocking_{2};
    std::shared_ptr<SessionRoutes> routes_;
    std::shared_ptr<RemoteState> remote_;
    std::shared_ptr<state::AppState> app_;
    // Used by sign_in only. Tests replace the lookup or its time limit here before calling it.
    SignInOptions options_;
    std::vector<std::int64_t> accounts_;
    std::mutex lookups_mutex_;
    std::condition_variable lookup_ended_;
    int lookups_ = 0;  // guarded by lookups_mutex_
};

TEST_F(SignInTest, TheSavedPasswordSignsInAndEverythingElseIsRefusedAlike) {
    const std::int64_t id = account("Ann@Example.org", "right horse");
    const std::int64_t oauth = account("oauth@example.org", "token text");
    // The saved text matches what the case below types, so only the account's type can be the
    // cause of the refusal.
    store::db::execute(db(), "UPDATE accounts SET auth_type = 'oauth2' WHERE id = ?1", {oauth});
    // An empty saved password equals an empty typed one, and that match must still not sign anyone
    // in.
    account("empty@example.org", "");
    const std::int64_t unicode = account("Ölaf@Ünïcode.example", "fjord");

    const SignInOutcome accepted = sign_in("  ann@EXAMPLE.org\t", "right horse");
    EXPECT_EQ(accepted.kind, Kind::accepted);
    EXPECT_EQ(accepted.accounts, AccountIds{id});
    // The address is wrapped in a no-break space and an em space, and its case is swapped in the
    // accented letters too. Both have to be evened out before it is compared.
    EXPECT_EQ(sign_in("\u00a0ÖLAF@üNÏCODE.example\u2003", "fjord").accounts, AccountIds{unicode})
        << "letters beyond ASCII and Unicode spaces";
    struct Case {
        std::string email, password;
    };
    // The second case shows that, unlike the address, a password is not trimmed: one trailing
    // space makes it wrong.
    for (const Case& c : std::vector<Case>{{"ann@example.org", "wrong"},
                                           {"ann@example.org", "right horse "},
                                           {"nobody@example.org", "right horse"},
                                           {"oauth@example.org", "token text"},
                                           {"empty@example.org", ""}}) {
        // A separate peer keeps these failures away from the default one. The fifth is still
        // answered as refused, since a lock only meets the attempts after it.
        EXPECT_EQ(sign_in(c.email, c.password, boost::asio::ip::make_address("127.0.3.1")).kind, Kind::refused)
            << c.email << " " << c.password;
    }
    const std::vector<records::FailedSignIn> failures = remote_->lockout.list_failed_sign_ins();
    ASSERT_EQ(failures.size(), 5u);
    // The list is newest first, so the last case comes at the front.
    EXPECT_EQ(failures[0].email, "empty@example.org");
    EXPECT_EQ(failures[0].addr, "127.0.3.1");
}

TEST_F(SignInTest, TheFifthWrongPasswordLocksEvenTheRightOneFromThatAddressOnly) {
    account("ann@example.org", "right horse");
    // Each of the five guesses is itself refused, not locked. The lock shows from the sixth
    // attempt, even though that one has the right password.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in("ann@example.org", "guess").kind, Kind::refused) << i;
    const SignInOutcome locked = sign_in("ann@example.org", "right horse");
    EXPECT_EQ(locked.kind, Kind::locked);
    // The wait is in seconds and never zero while locked, so a client is not told to try again at
    // once.
    EXPECT_GE(locked.wait, 1u);
    EXPECT_LE(locked.wait, 30u);
    EXPECT_EQ(remote_->lockout.list_failed_sign_ins().size(), 5u) << "a locked attempt is not counted";
    EXPECT_EQ(sign_in("ann@example.org", "right horse", boost::asio::ip::make_address("127.0.0.6")).kind,
              Kind::accepted)
        << "knowing the address does not lock its owner out elsewhere";
}

TEST_F(SignInTest, TheDatabaseIsFreeWhileTheSecretStoreIsAsked) {
    const std::int64_t id = account("ann@example.org", "right horse");
    options_.lookup = [this](std::int64_t account_id) {
        auto db = app_->db.lock();  // stalls until the limit if sign-in held it
        return store::get_account_password(account_id);
    };
    // The limit is generous so that a slow machine cannot cause a refusal. Only a lock held across
    // the lookup could use it up.
    options_.lookup_limit = 60s;
    EXPECT_EQ(sign_in("ann@example.org", "right horse").accounts, AccountIds{id});
}

TEST_F(SignInTest, ASecretStoreThatDoesNotAnswerInTimeIsARefusal) {
    account("ann@example.org", "right horse");
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // The answer would be the right password, so the refusal can only come from the 50 ms limit.
    // The lambda holds its own copy of the future, because the lookup goes on after sign_in has
    // returned.
    options_.lookup = [released](std::int64_t) {
        released.wait();
        return SecretText("right horse");
    };
    options_.lookup_limit = 50ms;
    EXPECT_EQ(sign_in("ann@example.org", "right horse").kind, Kind::refused);
    // Lets the abandoned lookup finish instead of leaving its thread waiting.
    release->set_value();
}

TEST_F(SignInTest, RefusalsTakeAtLeastTheSameTimeForKnownAndUnknownAddresses) {
    account("ann@example.org", "right horse");
    const std::shared_ptr<SessionRoutes> routes = routes_with(300ms, blocking_);
    for (const std::string email : {"ann@example.org", "nobody@example.org"}) {
        // The clock starts before the request is handed over, so the measured time covers the
        // password check as well as the padding.
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(login(*routes, email, "wrong", "127.0.4.1").get().status, 401u);
        EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms) << email;
    }
}

TEST_F(SignInTest, RefusalsWaitingOutTheirTimeHoldNoThread) {
    const std::int64_t id = account("ann@example.org", "right horse");
    // With a single thread for blocking work, one refusal that slept out its hour on it would keep
    // the right password below from ever being checked.
    boost::asio::thread_pool one_thread{1};
    const std::shared_ptr<SessionRoutes> routes = routes_with(1h, one_thread);
    std::vector<std::future<Reply>> refused;
    // Separate peers keep the lock-out from having any part in the result.
    for (const char* peer : {"127.0.4.1", "127.0.4.2", "127.0.4.3"})
        refused.push_back(login(*routes, "ann@example.org", "wrong", peer));
    const Reply accepted = login(*routes, "ann@example.org", "right horse", "127.0.4.4").get();
    EXPECT_EQ(accepted.status, 200u) << accepted.body;
    EXPECT_EQ(nlohmann::json::parse(accepted.body).at("account_id"), id);
    // All three refusals are still pending, which shows that the accepted login overtook them and
    // did not wait for them to finish.
    for (std::future<Reply>& reply : refused) EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
    pool_.stop();  // the refusals' timers would otherwise hold the pool for the hour
    one_thread.join();
}

TEST_F(SignInTest, RememberedTokensResumeTheirAccountsOnceAndOnlyTheFirstThirtyTwoAreTried) {
    const std::int64_t a = account("a@example.org", "pa");
    const std::int64_t b = account("b@example.org", "pb");
    const std::int64_t gone = account("gone@example.org", "pg");
    const std::string token_a = remember(a, "laptop");
    const std::string token_b = remember(b, "laptop");
    const std::string token_gone = remember(gone, "laptop");
    // Removes the account but not its remembered device row, so token_gone still matches a row
    // whose account no longer exists.
    store::db::execute(db(), "DELETE FROM accounts WHERE id = ?1", {gone});

    // Junk and the deleted account's token are passed over without spoiling the rest, and token_b,
    // given twice, yields its account once.
    EXPECT_EQ(resume("laptop", {"junk", token_b, token_gone, token_a, token_b}).accounts, (AccountIds{b, a}));
    EXPECT_EQ(resume("phone", {token_a}).kind, Kind::refused) << "a token is the device's own";
    // The junk fills all 32 tries, so the good token behind it is never looked at.
    std::vector<std::string> forty(32, "junk");
    forty.push_back(token_a);
    EXPECT_EQ(resume("laptop", forty).kind, Kind::refused) << "the 33rd is not tried";
    // A resume has no typed address, so its failure is listed under this fixed text.
    EXPECT_EQ(remote_->lockout.list_failed_sign_ins().at(0).email, "(remembered computer)");

    const std::string renewed = remember(a, "laptop");
    // The three rows are the renewed one for a, the one for b, and the one left behind by the
    // deleted account. Without replacement there would be four.
    EXPECT_EQ(device_rows("laptop"), 3) << "the old row was replaced";
    EXPECT_EQ(resume("laptop", {token_a}).kind, Kind::refused) << "the old token is gone";
    EXPECT_EQ(resume("laptop", {renewed}).accounts, AccountIds{a});
}

TEST_F(SignInTest, ForgettingADeviceOrAnAccountEndsTheSessionsItOpened) {
    const std::int64_t a = account("a@example.org", "pa");
    const std::int64_t b = account("b@example.org", "pb");
    remember(a, "laptop");
    remember(b, "laptop");
    SessionTable& sessions = remote_->sessions;
    // The three sessions differ in what forgetting b does to them: this one loses b and keeps a,
    // only_b is left empty and ends, and laptop never held b.
    const std::string shared = *sessions.start_session(std::nullopt, {a, b}, "phone", "Phone", kPeer).token;
    const std::string only_b = *sessions.start_session(std::nullopt, {b}, "tablet", "Tablet", kPeer).token;
    const std::string laptop = *sessions.start_session(std::nullopt, {a}, "laptop", "Laptop", kPeer).token;
    // Asking for a one-byte upload is how the test learns the session's id, and with it the folder
    // to watch.
    const fs::path laptop_uploads = session_upload_dir(data_dir(), *sessions.check_upload_size(laptop, 1).id);

    {
        // The lock lives in its own block because the database is locked again below, and it must
        // be free by then.
        auto shared_db = app_->db.lock();
        EXPECT_EQ(forget_account_devices(*shared_db, sessions, b).size(), 1u);
    }
    EXPECT_EQ(sessions.check_accounts(shared), AccountIds{a});
    EXPECT_FALSE(sessions.check_accounts(only_b));
    EXPECT_EQ(device_rows("laptop"), 1);

    const std::vector<records::RemoteDevice> listed = [&] {
        auto shared_db = app_->db.lock();
        return list_remote_devices(*shared_db, sessions);
    }();
    // Laptop is both remembered and connected, and phone is connected only. Tablet was never
    // remembered and lost its one session, so it is not listed.
    ASSERT_EQ(listed.size(), 2u);
    const auto& laptop_entry = listed[0].device_id == "laptop" ? listed[0] : listed[1];
    EXPECT_TRUE(laptop_entry.connected);
    EXPECT_TRUE(laptop_entry.remembered);
    EXPECT_EQ(laptop_entry.name, "Laptop");
    EXPECT_EQ(laptop_entry.address, "127.0.0.5");
    // Account b is missing because its device rows were forgotten above.
    EXPECT_EQ(laptop_entry.accounts, std::vector<std::string>{"a@example.org"});

    disconnect_device(*app_, "laptop");
    EXPECT_FALSE(sessions.check_accounts(laptop));
    EXPECT_FALSE(fs::exists(laptop_uploads)) << "the ended session's uploads go";
    EXPECT_EQ(device_rows("laptop"), 0);
    // The phone's session holds the same account a, yet it stays: disconnecting goes by device,
    // not by account.
    EXPECT_TRUE(sessions.check_accounts(shared));
}

TEST_F(SignInTest, RenewingTheCertificateEndsEverySessionWithItsUploadsAndKeepsTheDevices) {
    const std::int64_t a = account("a@example.org", "pa");
    const std::string device_token = remember(a, "laptop");
    const std::string token = *remote_->sessions.start_session(std::nullopt, {a}, "laptop", "L", kPeer).token;
    const fs::path uploads = session_upload_dir(data_dir(), *remote_->sessions.check_upload_size(token, 1).id);
    renew_certificate(*app_);
    EXPECT_FALSE(remote_->sessions.check_accounts(token));
    EXPECT_FALSE(fs::exists(uploads));
    // The remembered token still works after the renewal, so a device can sign in again without
    // its password.
    EXPECT_EQ(resume("laptop", {device_token}).accounts, AccountIds{a});
}

// The routes over TLS, driven by Python's client (sign_in_wire.py): each
// case prints a line, the first failure its reason.
TEST_F(SignInTest, TheRoutesSignInResumeAndSignOutOverTls) {
    account("ann@example.org", "right horse");
    const std::uint16_t port = test::serve_remote(*app_);
    // The address is sent with a leading space and mixed case, so the clean-up of typed addresses
    // is also tried over the wire.
    const test::ScriptRun run =
        test::run_wire_script("sign_in_wire.py", std::to_string(port) + " ' Ann@Example.org' 'right horse'");
    EXPECT_TRUE(run.all_ok()) << run.output;
    EXPECT_EQ(remote_->sessions.size(), 3u)
        << "forgetting the device ended all three of its sessions; the last three sign-ins' are left";
}

// Refusals padded to their minimum, for known and unknown addresses alike
// (refusal_timing_wire.py).
TEST_F(SignInTest, RefusalsOverTlsTakeTheMinimumForKnownAndUnknownAddresses) {
    account("ann@example.org", "right horse");
    // The single quotes keep the password, which contains a space, as one argument for the script.
    const std::string args = std::to_string(test::serve_remote(*app_)) + " ann@example.org 'right horse' ";
    const test::ScriptRun each = test::run_wire_script("refusal_timing_wire.py", args + "each");
    EXPECT_TRUE(each.all_ok()) << each.output;
}

// Refusals that wait twenty seconds: far longer than a right password takes
// on the busiest machine, so that one answered after them was queued behind
// them, never merely slow.
class SignInSlowRefusalTest : public SignInTest {
protected:
    std::chrono::milliseconds route_refusal_minimum() const override { return 20s; }
};

// A right password answered while twenty refusals wait theirs
// (refusal_timing_wire.py). The right one is sent once the wrong ones have
// asked the secret store, so that it is behind nothing but their waits.
TEST_F(SignInSlowRefusalTest, ARightPasswordIsNotHeldUpByRefusalsWaitingTheirTime) {
    account("ann@example.org", "right horse");
    const std::string args = std::to_string(test::serve_remote(*app_)) + " ann@example.org 'right horse' ";
    const test::TempDir answers;
    // The script for the right password is created first but held until release, so that it can be
    // let go at a chosen moment.
    test::HeldScript right("refusal_timing_wire.py", args + "right '" + (answers / "right").string() + "'");
    // Running a script blocks until it ends, so the wrong passwords run on a thread of their own
    // while this one watches the lookups.
    auto wrong = std::async(std::launch::async,
                            [&] { return test::run_wire_script("refusal_timing_wire.py", args + "wrong"); });
    // The fixture counts lookups as they end, so twenty means that every wrong password has been
    // checked and only its wait remains.
    ASSERT_TRUE(await_lookups(20)) << "the twenty wrong passwords were checked";
    right.release();
    EXPECT_EQ(right.finish(), 0);
    const test::ScriptRun refused = wrong.get();
    ASSERT_TRUE(refused.all_ok()) << refused.output;
    const std::string answered = test::read_text(answers / "right");
    // This has to come before the comparison, since a missing "answered" line would read as time 0
    // and seem to be early.
    ASSERT_NE(answered.find("all ok"), std::string::npos) << answered;
    // The right password must be answered before the time the refusals report. Had it queued
    // behind their twenty-second waits, its time would be the later one.
    EXPECT_LT(answered_at(answered), answered_at(refused.output)) << answered << refused.output;
}

}  // namespace
}  // namespace tw::remote
