// The start paths of the desktop client on a real keyring and real windows:
// a fresh data folder, a store whose key is missing, an older plain
// database, a locked keyring, and what every path leaves behind.
#include <sqlite3.h>

#include <cctype>
#include <fstream>

#include "app/unlock_window.h"
#include "app/windows.h"
#include "desktop_fixture.h"
#include "remote/remote_settings.h"
#include "remote/remote_state.h"
#include "remote/tls_probe.h"
#include "store/db/accounts.h"
#include "store/db/connection.h"
#include "store/db/schema.h"
#include "store/key_cache.h"
#include "store/key_files.h"
#include "store/open_store.h"
#include "store/secret_entries.h"
#include "store/store_layout.h"
#include "store/unlock.h"
#include "store/unlock_state.h"
#include "store/keyring_test_support.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;
using tw::test::iterate_until;
using tw::test::run_page_function;

// Each test prepares a data folder and a keyring, calls setup_app(), and checks which window came
// up, what state() holds and what lies on disk. make_store() leaves a store as an earlier run
// would; deleting its key or locking the keyring afterwards leads to the unlock window. The tests
// then act through that page, with call_from_page() where they read the reply and post_from_page()
// where success closes the window. state() stays null until a normal start has succeeded, which
// tells a waiting unlock from a running client.
class StartTest : public tw::test::DesktopFixture {
protected:
    fs::path db_path() const { return data_dir_ / store::database_file_name; }

    // A store with its encrypted database and one account, made as an
    // earlier run would have; answers its recovery key.
    std::string make_store() {
        // Comes before the database is opened: the store has to be set up first for the database
        // to be written encrypted.
        store::open_store(data_dir_);
        {
            // The block ends the connection's life before the method returns, so the client's
            // start does not meet a connection left open by the fixture.
            store::db::Connection connection = store::db::open_database(db_path(), store::db::worker_cache_kib);
            store::db::migrate(connection);
            add_account(connection);
        }
        return store::read_recovery_key(data_dir_);
    }

    // A store as make_store() leaves it, with remote access on at `port`.
    void make_store_serving_on(std::uint16_t port) {
        make_store();
        store::db::Connection connection = store::db::open_database(db_path(), store::db::worker_cache_kib);
        remote::save_remote_settings(connection, {.port = port, .enabled = true, .lan_only = true});
    }

    // Both servers are port 1 on this machine, so a sync worker started for the account contacts
    // no outside mail server. As the first row it gets id 1, which the tests expect in
    // worker_accounts() and in the thread name "tg-sync-1".
    static void add_account(store::db::Connection& connection) {
        connection.execute_batch(
            "INSERT INTO accounts(name, email, username, imap_host, imap_port, imap_security, smtp_host, "
            "smtp_port, smtp_security) VALUES('a', 'a@example.org', 'a', '127.0.0.1', 1, 'tls', '127.0.0.1', 1, 'tls')");
    }

    // A database of an older version: plain SQLite with the schema and a row.
    void make_plain_database() {
        // Opened with SQLite itself and not with open_database(), which is what leaves the file
        // unencrypted. The handle goes to the Connection and is not closed here.
        sqlite3* raw = nullptr;
        // A failed ASSERT leaves only this helper, not the test, so the caller checks for the
        // plain file itself.
        ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        store::db::Connection connection(raw);
        store::db::migrate(connection);
        add_account(connection);
    }

    void leave_staging_files() {
        // A file two folders deep: clearing staging has to remove a filled tree, not just an empty
        // folder.
        fs::create_directories(data_dir_ / "staging" / "open");
        std::ofstream(data_dir_ / "staging" / "open" / "left.txt") << "from an earlier run";
    }

    // The window's page state, read by the page itself.
    std::string unlock_state_seen_by_page() {
        // The answer holds either "resolved" or "rejected". If the call was rejected there is no
        // state text, get() throws, and the test fails there.
        auto answer = call_from_page(kUnlockWindow, "unlock_state", nlohmann::json::object());
        return answer["resolved"]["state"].get<std::string>();
    }
};

TEST_F(StartTest, AFreshDataFolderOpensTheMainWindow) {
    leave_staging_files();
    desktop_->setup_app();
    EXPECT_FALSE(fs::exists(data_dir_ / "staging")) << "staging must be gone before any window opens";
    ASSERT_NE(wait_for_page_of(kMainWindow), nullptr);
    EXPECT_GT(screenshot(kMainWindow, "main-window"), 2) << "the page's text is not on the screen";
    EXPECT_FALSE(has_window(kUnlockWindow));
    ASSERT_NE(desktop_->state(), nullptr);
    EXPECT_EQ(desktop_->state()->data_dir, data_dir_);
    EXPECT_TRUE(fs::exists(db_path()));
    // A new database is encrypted from the start, with no plain file waiting for a later
    // conversion.
    EXPECT_FALSE(store::db::is_plain_sqlite(db_path()));
    EXPECT_EQ(store::unlock_state(), "") << "a normal start leaves the unlock state empty";
    // One worker runs per account, and a new store has no account.
    EXPECT_EQ(desktop_->state()->sync->worker_accounts(), std::vector<std::int64_t>{});
}

TEST_F(StartTest, RemoteAccessTurnedOnServesFromTheStartUntilTheProgramCloses) {
    const std::uint16_t port = tw::test::free_port();
    make_store_serving_on(port);
    desktop_->setup_app();
    ASSERT_NE(desktop_->state(), nullptr);
    // Asked right after setup_app() without iterating: the server is already up when the start
    // returns.
    const std::optional<remote::RunningServer> running = desktop_->state()->remote->running();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->port, port);
    // The fingerprint the client reports must be the one a connection to the port really gets.
    EXPECT_EQ(tw::test::served_fingerprint(port), running->fingerprint);
    // The probe keeps its connection open after the answer, so that close() below has a live
    // viewer to disconnect.
    tw::test::Probe viewer("hold", port);
    ASSERT_EQ(viewer.next_line(), "answered 200");
    desktop_->close();
    // Closing must do two things: end the connection already open, and stop the port from taking
    // new ones.
    EXPECT_EQ(viewer.next_line(), "closed");
    EXPECT_TRUE(tw::test::served_fingerprint(port).starts_with("refused: "));
}

TEST_F(StartTest, ARemoteServerThatCannotStartLeavesTheProgramRunningWithItsReason) {
    // Lives to the end of the test, so the port is still taken when setup_app() tries to serve on
    // it.
    tw::test::BoundPort taken(true);
    make_store_serving_on(taken.port());
    desktop_->setup_app();
    ASSERT_NE(desktop_->state(), nullptr);
    ASSERT_NE(wait_for_page_of(kMainWindow), nullptr);
    // The failure does not stop the start: the main window is there, no server is running, and the
    // reason is kept as a text for the user.
    EXPECT_EQ(desktop_->state()->remote->running(), std::nullopt);
    EXPECT_EQ(desktop_->state()->remote->last_error.get(),
              "Port " + std::to_string(taken.port()) + " is already in use by another program. Choose another port.");
}

TEST_F(StartTest, AMissingKeyOpensTheUnlockWindowAndTheRecoveryKeyOpensTheMail) {
    const std::string recovery_key = make_store();
    // The encrypted database stays, only its key leaves the keyring. The recovery key read before
    // is now the way in.
    store::delete_secret(store::store_key_entry);
    leave_staging_files();

    desktop_->setup_app();
    EXPECT_FALSE(fs::exists(data_dir_ / "staging"));
    ASSERT_NE(wait_for_page_of(kUnlockWindow), nullptr);
    EXPECT_FALSE(has_window(kMainWindow));
    // The state comes with the normal start, which has to wait because the database cannot be read
    // yet.
    EXPECT_EQ(desktop_->state(), nullptr) << "nothing starts before the unlock";
    EXPECT_EQ(unlock_state_seen_by_page(), "unlock");
    EXPECT_GT(screenshot(kUnlockWindow, "unlock-window"), 2) << "the page's text is not on the screen";

    // A wrong code rejects the call and keeps the window, so the right code can be typed into the
    // same page below.
    auto wrong = call_from_page(kUnlockWindow, "unlock_store", {{"code", "0000-0000-0000-0000-0000-0000-0000"}});
    EXPECT_TRUE(wrong.contains("rejected")) << wrong.dump();
    EXPECT_TRUE(has_window(kUnlockWindow));

    // Typed as a person might: lower case, spaces for dashes.
    std::string typed = recovery_key;
    // "AB12-CD34" becomes "ab12 cd34". The cast to unsigned char is needed because std::tolower is
    // undefined for negative values.
    for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Posted without waiting for a reply: success closes the very window whose page asked. The
    // windows are watched instead.
    post_from_page(kUnlockWindow, "unlock_store", {{"code", typed}});
    ASSERT_TRUE(iterate_until([&] { return has_window(kMainWindow) && !has_window(kUnlockWindow); }));
    ASSERT_NE(desktop_->state(), nullptr);
    EXPECT_NE(wait_for_page_of(kMainWindow), nullptr);
    // The worker for account 1 runs only now that the database could be opened.
    EXPECT_EQ(desktop_->state()->sync->worker_accounts(), std::vector<std::int64_t>{1});
}

TEST_F(StartTest, APlainDatabaseIsEncryptedBehindTheUnlockWindowThenTheMainWindowOpens) {
    make_plain_database();
    ASSERT_TRUE(store::db::is_plain_sqlite(db_path()));
    desktop_->setup_app();
    // The encryption may already be done; the window then closes on its own.
    ASSERT_TRUE(iterate_until([&] { return has_window(kMainWindow) && !has_window(kUnlockWindow); }));
    // The main window opens only after the encryption, so by now the file under the same name must
    // no longer be plain.
    EXPECT_FALSE(store::db::is_plain_sqlite(db_path()));
    ASSERT_NE(desktop_->state(), nullptr);
    // Reads through open_database() what make_plain_database() wrote with bare SQLite.
    store::db::Connection connection = store::db::open_database(db_path(), store::db::worker_cache_kib);
    EXPECT_EQ(store::db::list_accounts(connection).size(), 1u) << "the rows survived the encryption";
}

TEST_F(StartTest, ALockedKeyringIsShownAsItIsNotAsALostKey) {
    make_store();
    // Locked only after make_store(), which still needs the keyring to put the key away.
    tw::test::lock_default_keyring();
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kUnlockWindow), nullptr);
    // A lost key gives the state "unlock"; here it begins with "failed: " and names the keyring,
    // so nobody is sent looking for a recovery key while the real key still exists.
    const std::string state = unlock_state_seen_by_page();
    EXPECT_TRUE(state.starts_with("failed: could not read Tanglewick's key from your desktop's keyring")) << state;
    auto unlock = call_from_page(kUnlockWindow, "unlock_store", {{"code", "x"}});
    EXPECT_TRUE(unlock.contains("rejected"));
}

TEST_F(StartTest, AFailedNormalStartKeepsTheUnlockWindowAndCanBeTriedAgain) {
    const std::string recovery_key = make_store();
    store::delete_secret(store::store_key_entry);
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kUnlockWindow), nullptr);

    // A database that cannot be opened: the start fails after the unlock.
    fs::rename(db_path(), data_dir_ / "moved.db");
    // A folder in the file's place cannot be opened as a database. The code below is right, so the
    // rejection comes from the start that follows the unlock.
    fs::create_directory(db_path());
    auto failed = call_from_page(kUnlockWindow, "unlock_store", {{"code", recovery_key}});
    ASSERT_TRUE(failed.contains("rejected")) << failed.dump();
    EXPECT_TRUE(has_window(kUnlockWindow));
    EXPECT_FALSE(has_window(kMainWindow));
    // The failed start leaves no half-made state behind, which the second attempt relies on.
    EXPECT_EQ(desktop_->state(), nullptr);

    // The folder must go first, since a file cannot be renamed onto a folder. fs::remove() takes
    // only an empty folder and throws otherwise, so this also shows that the failed start put
    // nothing in it.
    fs::remove(db_path());
    fs::rename(data_dir_ / "moved.db", db_path());
    // The same recovery key must work again, although it was already accepted once.
    post_from_page(kUnlockWindow, "unlock_store", {{"code", recovery_key}});
    ASSERT_TRUE(iterate_until([&] { return has_window(kMainWindow) && !has_window(kUnlockWindow); }));
    ASSERT_TRUE(iterate_until([] { return tw::test::threads_named("tg-sync-1") == 1; }));
    // Counted by prefix, once the expected worker is seen: a worker left over from the failed
    // attempt would make it two.
    EXPECT_EQ(tw::test::threads_starting_with("tg-sync-"), 1) << "one worker per account, whatever the attempts";
}

TEST_F(StartTest, OneUnlockAtATime) {
    const std::string recovery_key = make_store();
    store::delete_secret(store::store_key_entry);
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kUnlockWindow), nullptr);
    {
        // Another unlock, or the database encryption, is under way.
        UnlockTicket busy = desktop_->begin_unlock();
        // Both commands share the one ticket, so starting again cannot move the store while an
        // unlock is working on it.
        for (const char* name : {"unlock_store", "start_again"}) {
            EXPECT_EQ(call_from_page(kUnlockWindow, name, {{"code", recovery_key}}),
                      (nlohmann::json{{"rejected", "Tanglewick is already unlocking the mail"}}))
                << name;
        }
    }
    EXPECT_EQ(desktop_->state(), nullptr);
    // The same code that was refused a moment ago goes through now, so the refusal left nothing
    // blocked.
    post_from_page(kUnlockWindow, "unlock_store", {{"code", recovery_key}});
    ASSERT_TRUE(iterate_until([&] { return has_window(kMainWindow) && !has_window(kUnlockWindow); }));
}

TEST_F(StartTest, StartAgainSetsTheLockedMailAsideAndOpensAnEmptyStore) {
    make_store();
    store::delete_secret(store::store_key_entry);
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kUnlockWindow), nullptr);
    post_from_page(kUnlockWindow, "start_again", nlohmann::json::object());
    ASSERT_TRUE(iterate_until([&] { return has_window(kMainWindow) && !has_window(kUnlockWindow); }));
    bool set_aside = false;
    // The old mail is moved and not deleted: the folder set aside must contain the database file.
    // Its name goes on after the fixed part, so only the beginning is compared.
    for (const auto& entry : fs::directory_iterator(data_dir_)) {
        if (entry.path().filename().string().starts_with("Locked mail, set aside ")) {
            set_aside = fs::exists(entry.path() / store::database_file_name);
        }
    }
    EXPECT_TRUE(set_aside);
    // A new database lies at the old path, and it can be opened with the new store's key although
    // the old key was gone.
    store::db::Connection connection = store::db::open_database(db_path(), store::db::worker_cache_kib);
    EXPECT_TRUE(store::db::list_accounts(connection).empty());
}

TEST_F(StartTest, UnlockCommandsAreRefusedAfterTheNormalStart) {
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kMainWindow), nullptr);
    const fs::path db_before = db_path();
    // Asked from the main window's page, as the unlock window is not there. The refusal does not
    // depend on the code.
    for (const char* name : {"start_again", "unlock_store"}) {
        auto answer = call_from_page(kMainWindow, name, {{"code", "x"}});
        EXPECT_EQ(answer, (nlohmann::json{{"rejected", "The mail is already unlocked"}})) << name;
    }
    EXPECT_TRUE(fs::exists(db_before)) << "nothing was set aside under the open database";
}

TEST_F(StartTest, FinishingAnUnlockAfterTheNormalStartOnlyClosesTheUnlockWindow) {
    desktop_->setup_app();
    ASSERT_NE(wait_for_page_of(kMainWindow), nullptr);
    const auto state = desktop_->state();
    // Opened by hand to get both windows at once, as when an unlock finishes after the client has
    // already started.
    desktop_->open_window(unlock_window_spec());
    store::FinishUnlockReply reply;
    // The future has to be taken before the reply is moved away. get() below waits on it, so
    // finish_unlock() must settle the reply on this path too.
    auto answer = reply.get_future();
    desktop_->finish_unlock(std::move(reply));
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_FALSE(has_window(kUnlockWindow));
    EXPECT_EQ(application_->window_labels(), std::vector<std::string>{kMainWindow});
    // Compares the pointer itself: a second start would have put another state in its place.
    EXPECT_EQ(desktop_->state(), state) << "nothing was started twice";
}

}  // namespace
}  // namespace tw::app
