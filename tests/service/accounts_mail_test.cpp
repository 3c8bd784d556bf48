// Saving and deleting accounts against the test Dovecot server and the SMTP
// sink: a save writes nothing unless its fields pass and both servers
// accepted the sign-in; a saved password never goes to a server the user
// just changed; a delete removes the account or keeps its local mail.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/account_input.h"
#include "service/account_operations.h"
#include "service/mail_account_fixture.h"
#include "store/store_test_support.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/keyring_test_support.h"

namespace tw::service {
namespace {

using records::AccountInput;
using sync::SyncRequest;

using tw::test::error_of;

// Runs save_account and delete_account for real, then looks at what they left: rows in the
// database, the saved password, the list of running workers, and the accounts dropped from remote
// sessions. The AccountSave tests start without an account and make their own through
// save_account. AccountDelete prepares one that is saved and synchronised before each test.
// Refusals are compared by their text, so a change of wording shows up here as well.
class AccountSave : public tw::test::MailAccountTest {
protected:
    std::int64_t accounts() { return count("SELECT count(*) FROM accounts"); }

    // The token hash is made from the account id, for example "hash-7" for account 7, so devices
    // of different accounts differ. The account need not exist: one test adds a device under an id
    // that was just deleted.
    void add_device(std::int64_t account_id) {
        store::db::execute(db(),
                           "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, last_seen) "
                           "VALUES(?1, 'laptop', ?2, 'Laptop', 1, 1)",
                           {account_id, "hash-" + std::to_string(account_id)});
    }

    std::int64_t devices(std::int64_t account_id) {
        return store::db::query_one(db(), "SELECT count(*) FROM remote_devices WHERE account_id = ?1", {account_id},
                                    store::db::read_integer, store::db::Caching::once);
    }
};

TEST_F(AccountSave, ABadFieldOrAFailingServerWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(AccountInput&)> change;
        std::string expected;  // the whole text, or its start when it ends with "…"
    };
    // One byte over the longest name accepted. A lambda below captures it by reference, so it has
    // to outlive the loop over the cases.
    const std::string long_name(321, 'a');
    // The first cases break a rule of the form and expect its whole text. The later ones pass the
    // rules and fail at a server; their texts go on with details that vary, so just the start is
    // given.
    const std::vector<Case> cases = {
        {"no at sign", [](AccountInput& a) { a.email = "tess.example.test"; }, kEnterEmailText},
        {"space in a host", [](AccountInput& a) { a.imap_host = "imap example.test"; }, kServerNamesText},
        {"empty smtp host", [](AccountInput& a) { a.smtp_host = "  "; }, kServerNamesText},
        {"no port", [](AccountInput& a) { a.smtp_port = 0; }, kEnterPortsText},
        {"plain imap", [](AccountInput& a) { a.imap_security = "none"; }, kIncomingSecurityText},
        {"plain smtp to another host", [](AccountInput& a) { a.smtp_host = "mail.example.test"; },
         kOutgoingSecurityText},
        {"smtp security in capitals", [](AccountInput& a) { a.smtp_security = "TLS"; }, kOutgoingSecurityText},
        {"colour beyond f", [](AccountInput& a) { a.color = "#3366cg"; }, kPickColourText},
        {"colour without #", [](AccountInput& a) { a.color = "3366cc"; }, kPickColourText},
        {"tab in the display name", [](AccountInput& a) { a.display_name = "Tess\tTester"; }, kNameLinesText},
        {"C1 control in the label", [](AccountInput& a) { a.name = "Work\xc2\x85"; }, kNameLinesText},
        {"321-byte display name", [&](AccountInput& a) { a.display_name = long_name; }, kNameLinesText},
        {"new account without password", [](AccountInput& a) { a.password = ""; }, kEnterPasswordText},
        {"wrong password", [](AccountInput& a) { a.password = "wrong"; }, "Incoming mail (IMAP): sign-in failed: …"},
        {"imap not listening", [](AccountInput& a) { a.imap_port = tw::test::closed_port(); },
         "Incoming mail (IMAP): could not reach …"},
        {"smtp not listening",
         [](AccountInput& a) { a.smtp_port = tw::test::closed_port(); },
         "Outgoing mail (SMTP): could not reach localhost:…"},
        {"smtp sign-in refused",
         [&](AccountInput& a) {
             // Asks for TLS on the sink's port listed as "plain". Something listens there, so the
             // expected text differs from the "could not reach" of the case before.
             a.smtp_security = "tls";
             a.smtp_port = sink["ports"]["plain"].get<std::uint16_t>();
         },
         "Outgoing mail (SMTP): localhost:…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountInput account = input();
        c.change(account);
        // std::nullopt is the scope of a caller who is not limited to certain accounts; a remote
        // caller comes with a list of ids instead.
        const std::string text = error_of([&] { save_account(state(), std::nullopt, account); });
        // The "…" takes three bytes in UTF-8, so cutting three off the end leaves the start to
        // compare: "Incoming mail (IMAP): sign-in failed: " for the wrong password.
        if (c.expected.ends_with("…")) {
            EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 3))) << text;
        } else {
            EXPECT_EQ(text, c.expected);
        }
        // All the cases share one database, so anything a refused save left behind would show here
        // at once. The password is looked up under 1, the id a first account would get.
        EXPECT_EQ(accounts(), 0);
        EXPECT_TRUE(workers().empty());
        EXPECT_EQ(saved_password(1), std::nullopt);
    }
}

TEST_F(AccountSave, ANewAccountIsTriedStoredKeptAndSynchronised) {
    AccountInput account = input();
    // Blank label and sign-in name fall back to the trimmed address. This has to happen before the
    // servers are tried, since the sign-in uses the name that is filled in.
    account.name = "   ";
    account.username = " ";
    account.email = "  " + server->user() + " ";
    const records::Account saved = save_account(state(), std::nullopt, account);
    EXPECT_EQ(saved.name, server->user());
    EXPECT_EQ(saved.email, server->user());
    EXPECT_EQ(saved.username, server->user());
    EXPECT_EQ(saved.auth_type, "password");
    EXPECT_FALSE(saved.archive);
    EXPECT_EQ(saved_password(saved.id), server->password());
    EXPECT_EQ(workers(), std::vector<std::int64_t>{saved.id});
    EXPECT_EQ(get_accounts(state(), std::nullopt), std::vector<records::Account>{saved});
    // An empty list of ids means no accounts at all. Taking it for "no limit" would show every
    // account to a remote caller who may see none.
    EXPECT_TRUE(get_accounts(state(), std::vector<std::int64_t>{}).empty());
    EXPECT_EQ(get_accounts(state(), std::vector<std::int64_t>{saved.id}), std::vector<records::Account>{saved});
    // The worker's first pass finds the server's folders.
    EXPECT_TRUE(tw::test::eventually([&] { return count("SELECT count(*) FROM folders") > 0; }));
}

TEST_F(AccountSave, AnExistingAccountKeepsOrReplacesItsPassword) {
    const records::Account saved = save_account(state(), std::nullopt, input());
    add_device(saved.id);

    // An empty password reuses the saved one; remembered devices stay.
    AccountInput again = input();
    // The id makes this a change to the saved account instead of a new one.
    again.id = saved.id;
    again.password = "";
    again.name = "Renamed";
    EXPECT_EQ(save_account(state(), std::nullopt, again).name, "Renamed");
    EXPECT_EQ(saved_password(saved.id), server->password());
    EXPECT_EQ(devices(saved.id), 1);
    EXPECT_TRUE(dropped_from_remote_sessions.empty());

    // A password typed again signs the remembered devices and the live
    // remote sessions out of the account.
    again.password = server->password();
    // The password is the same as the saved one, yet it counts as a new one: what matters is that
    // the field was filled in, not that its content differs.
    save_account(state(), std::nullopt, again);
    EXPECT_EQ(devices(saved.id), 0);
    EXPECT_EQ(dropped_from_remote_sessions, std::vector<std::int64_t>{saved.id});
    // Three saves of one account still leave a single worker for it.
    EXPECT_EQ(workers(), std::vector<std::int64_t>{saved.id});
}

TEST_F(AccountSave, ASavedPasswordNeverGoesToAChangedServer) {
    const records::Account saved = save_account(state(), std::nullopt, input());
    const std::vector<std::pair<const char*, std::function<void(AccountInput&)>>> changes = {
        {"imap host", [](AccountInput& a) { a.imap_host = "127.0.0.1"; }},
        {"imap port", [](AccountInput& a) { a.imap_port = static_cast<std::uint16_t>(a.imap_port + 1); }},
        {"imap security", [](AccountInput& a) { a.imap_security = "starttls"; }},
        {"smtp host", [](AccountInput& a) { a.smtp_host = "127.0.0.1"; }},
        {"smtp port", [&](AccountInput& a) { a.smtp_port = sink["ports"]["smtps"].get<std::uint16_t>(); }},
        {"smtp security", [](AccountInput& a) { a.smtp_security = "starttls"; }},
        {"invalid certificates accepted", [](AccountInput& a) { a.accept_invalid_certs = true; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Starts from a fresh form each time, so it differs from the saved account in its empty
        // password and one setting.
        AccountInput changed = input();
        changed.id = saved.id;
        changed.password = "";
        change(changed);
        // The text is the one a new account without a password gets: the saved password is treated
        // as if there were none.
        EXPECT_EQ(error_of([&] { save_account(state(), std::nullopt, changed); }), kEnterPasswordText);
        EXPECT_EQ(store::db::get_account(db(), saved.id), saved);
    }
    // The same host written in other letters is the same server.
    AccountInput same = input();
    same.id = saved.id;
    same.password = "";
    // Letter case is ignored in the comparison, but the account keeps the spelling typed last.
    same.smtp_host = "LocalHost";
    EXPECT_EQ(save_account(state(), std::nullopt, same).smtp_host, "LocalHost");
}

TEST_F(AccountSave, AnIdOfNoAccountLeavesNoPasswordAndNoWorker) {
    // The rest of the form is valid and both servers accept it, so the save fails at the missing
    // row. By then a password could already have been stored under 42, and it must not stay.
    AccountInput ghost = input();
    ghost.id = 42;
    EXPECT_EQ(error_of([&] { save_account(state(), std::nullopt, ghost); }), kAccountNotSavedText);
    EXPECT_EQ(saved_password(42), std::nullopt);
    EXPECT_TRUE(workers().empty());
    EXPECT_EQ(accounts(), 0);
}

TEST_F(AccountSave, RemoteCallersCannotSaveOrDelete) {
    const records::Account saved = save_account(state(), std::nullopt, input());
    AccountInput again = input();
    again.id = saved.id;
    // Tries a remote caller with no accounts and one whose list holds this very account. Being
    // allowed to read an account gives no right to change it.
    for (const AccountScope& scope : {AccountScope{std::vector<std::int64_t>{}}, AccountScope{{saved.id}}}) {
        EXPECT_EQ(error_of([&] { save_account(state(), scope, again); }), kRemoteAccountChangeText);
        EXPECT_EQ(error_of([&] { delete_account(state(), scope, saved.id, false); }), kRemoteAccountChangeText);
    }
    EXPECT_EQ(accounts(), 1);
}

TEST_F(AccountSave, APasswordTheKeyringRefusesLeavesNoAccountBehind) {
    // Locked before the save, so the servers accept the sign-in and storing the password is the
    // step that fails.
    tw::test::lock_default_keyring();
    const std::string text = error_of([&] { save_account(state(), std::nullopt, input()); });
    EXPECT_TRUE(text.starts_with("could not save the password: ")) << text;
    // Saving again makes the account anew, never a second one.
    EXPECT_EQ(accounts(), 0);
    EXPECT_TRUE(workers().empty());
}

TEST_F(AccountSave, ANewAccountStartsWithoutWhatADeletedOneLeft) {
    const records::Account first = save_account(state(), std::nullopt, input());
    // Deleted without keeping mail, so the row goes and its id is free for the next account.
    delete_account(state(), std::nullopt, first.id, false);
    // Left behind as a failed deletion or an older version could have.
    add_device(first.id);
    const records::Account second = save_account(state(), std::nullopt, input());
    // An ASSERT, because with a different id the check below would find no devices and prove
    // nothing.
    ASSERT_EQ(second.id, first.id) << "ids are reused after a delete";
    EXPECT_EQ(devices(second.id), 0);
}

class AccountDelete : public tw::test::MailAccountTest {
protected:
    // The order matters. The message is on the server before the pass that fetches it, and the
    // worker that save_account started is stopped so that it does not synchronise beside that
    // pass. The events are cleared last, so that the tests count those of the deletion alone.
    void SetUp() override {
        MailAccountTest::SetUp();
        server->save("INBOX", tw::test::test_message("<on-server@example.test>", "on server"));
        account = save_account(state(), std::nullopt, input()).id;
        stop_workers();
        pass(account, SyncRequest::Full);
        local_folder = add_local_folder(account, "Kept");
        clear_events();
    }

    // A table name cannot be bound as a parameter, so it is joined into the SQL; pass literals.
    // The count follows the account member, also after a test has given it another id.
    std::int64_t rows(const std::string& table) {
        return store::db::query_one(db(), "SELECT count(*) FROM " + table + " WHERE account_id = ?1", {account},
                                    store::db::read_integer, store::db::Caching::once);
    }

    std::int64_t account = 0;
    std::int64_t local_folder = 0;
};

TEST_F(AccountDelete, KeepingLocalMailArchivesTheAccountWithItsLocalFolders) {
    const std::int64_t kept = add_stored(account, local_folder, "kept here");
    // Work still waiting for the server has no use once the account is an archive, so this entry
    // must be gone afterwards.
    queue(account, records::Op{records::Op::Delete{"INBOX", {}}});
    delete_account(state(), std::nullopt, account, true);

    const auto row = store::db::get_account(db(), account);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->archive);
    const auto folders = store::db::list_folders(db(), account);
    // The folders found on the server go and the local one stays. The message count below follows:
    // the fetched message is gone, the one stored locally remains.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].id, local_folder);
    EXPECT_EQ(rows("messages"), 1);
    EXPECT_TRUE(store::db::get_message_location(db(), kept));
    EXPECT_EQ(rows("ops"), 0);
    EXPECT_EQ(saved_password(account), std::nullopt);
    const auto announced = payloads("folders-changed");
    // Exactly one event for the whole deletion, carrying nothing but the id: {"account_id":1} for
    // account 1.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].dump(), "{\"account_id\":" + std::to_string(account) + "}");
}

TEST_F(AccountDelete, WithoutLocalMailToKeepEveryTraceGoes) {
    // The first round has a local message but does not ask to keep it. The second asks to keep
    // local mail, but its local folder is empty, so the account is removed instead of becoming an
    // archive.
    for (const bool keep_local : {false, true}) {
        SCOPED_TRACE(keep_local);
        if (keep_local) {
            account = save_account(state(), std::nullopt, input()).id;
            stop_workers();
            // The session kept from the earlier pass belongs to the account the first round
            // deleted; the pass for the new account must not go on with it.
            cached.session.reset();
            pass(account, SyncRequest::Full);
            add_local_folder(account, "Empty");
        } else {
            add_stored(account, local_folder, "not kept");
        }
        // Makes sure the mail folder was there, or its absence after the deletion would say
        // nothing.
        ASSERT_TRUE(std::filesystem::exists(data_dir() / "mail" / std::to_string(account)));
        delete_account(state(), std::nullopt, account, keep_local);
        EXPECT_FALSE(store::db::get_account(db(), account));
        EXPECT_EQ(rows("folders"), 0);
        EXPECT_EQ(rows("messages"), 0);
        EXPECT_EQ(saved_password(account), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "mail" / std::to_string(account)));
        // The list grows with each round, so the newest entry is the one to compare.
        EXPECT_EQ(dropped_from_remote_sessions.back(), account) << "and from live remote sessions";
    }
}

TEST_F(AccountDelete, AFailedDeletionLeavesTheAccountAndItsWorkerRunning) {
    // SetUp stopped the workers, so one is started again for the failed deletion to leave running.
    state().sync->start_sync_worker(account);
    // Makes the last step of a deletion fail: ABORT undoes the DELETE and hands its text to the
    // caller. A temporary trigger exists just for the connection that made it, so it has to be
    // created on the one that delete_account uses.
    state().db.lock()->execute_batch(
        "CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON accounts BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");
    EXPECT_EQ(error_of([&] { delete_account(state(), std::nullopt, account, false); }), "database or disk is full");
    EXPECT_TRUE(store::db::get_account(db(), account));
    // Messages removed before the failing step must come back with it, so the deletion has to be a
    // single transaction.
    EXPECT_GT(rows("messages"), 0);
    EXPECT_EQ(saved_password(account), server->password());
    EXPECT_EQ(workers(), std::vector<std::int64_t>{account});
}

}  // namespace
}  // namespace tw::service
