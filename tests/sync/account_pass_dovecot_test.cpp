// The account pass against the test Dovecot: archived and removed
// accounts (also while a pass runs), quick passes, sign-in failures and a
// folder the server will not open.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/db/accounts.h"
#include "store/db/transaction.h"
#include "store/message_files.h"
#include "sync/sync_fixture.h"

namespace {

using tw::records::Op;
using tw::records::Target;
using tw::sync::SyncRequest;

class AccountPass : public tw::test::SyncTest {
protected:
    std::string error_of_pass(std::int64_t account, SyncRequest request) {
        return tw::test::error_of([&] { pass(account, request); });
    }
};

TEST_F(AccountPass, ArchivedAccountReturnsAtOnceAndARemovedOneFails) {
    const auto archived = add_account("archived@example.test");
    tw::store::db::execute(db(), "UPDATE accounts SET archive = 1, imap_host = '127.0.0.1', imap_port = 1 WHERE id = ?1",
                           {archived});
    queue(archived, Op{Op::Delete{"INBOX", {Target{1, std::nullopt}}}});
    EXPECT_TRUE(pass(archived, SyncRequest::Full).empty());
    EXPECT_FALSE(cached.session);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(error_of_pass(archived + 100, SyncRequest::Full), "account removed");
}

// A run killed after deleting rows left their files queued: the next pass
// removes them before anything else, even for an archived account.
TEST_F(AccountPass, APassFirstRemovesTheFilesACrashLeftQueued) {
    const auto archived = add_account("archived@example.test");
    tw::store::db::execute(db(), "UPDATE accounts SET archive = 1 WHERE id = ?1", {archived});
    tw::store::write_message_file(data_dir(), archived, 4242, "deleted mail");
    tw::store::db::execute(db(), "INSERT INTO file_removals(account_id, message_id) VALUES(?1, 4242)", {archived});
    EXPECT_TRUE(pass(archived, SyncRequest::Full).empty());
    EXPECT_FALSE(std::filesystem::exists(tw::store::message_file_path(data_dir(), archived, 4242)));
    EXPECT_EQ(count("SELECT count(*) FROM file_removals"), 0);
}

TEST_F(AccountPass, AnAccountDeletedOrArchivedDuringAPassGetsNothingWrittenBack) {
    using Change = std::function<void(tw::store::db::Connection&, std::int64_t)>;
    struct Case {
        const char* what;
        Change change;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"deleted", tw::store::db::delete_account_rows, "account removed"},
        {"archived", tw::store::db::archive_account, "account archived"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tw::test::TestMailbox server("dovecot_full");
        for (int n = 1; n <= 3; ++n)
            server.save("INBOX", tw::test::test_message("<gone-" + std::to_string(n) + "@example.test>", "gone"));
        const auto account = add_server_account(server);
        cached = {};
        bool changed = false;
        // The command layer's change lands while the pass is about to download.
        context.emit = [&](const std::string& name, const nlohmann::ordered_json& payload) {
            if (changed || name != "sync-status" || payload["text"] != "INBOX 0/3") return;
            changed = true;
            tw::store::db::Transaction transaction(db());
            c.change(db(), account);
            transaction.commit();
        };
        std::vector<std::string> problems;
        const std::string error = tw::test::error_of([&] { problems = pass(account, SyncRequest::Full); });
        ASSERT_TRUE(changed);
        std::string reported = error;
        for (const auto& problem : problems) reported += problem + "\n";
        EXPECT_NE(reported.find(c.reason), std::string::npos) << reported;
        const std::string of_account = " WHERE account_id = " + std::to_string(account);
        EXPECT_EQ(count("SELECT count(*) FROM messages" + of_account), 0);
        EXPECT_EQ(count("SELECT count(*) FROM folders" + of_account + " AND local = 0"), 0);
    }
}

TEST_F(AccountPass, SignInFailuresPassThroughAfterConnecting) {
    tw::test::TestMailbox server("dovecot_full");
    const auto account = add_server_account(server);
    tw::store::set_account_password(account, "wrong");
    EXPECT_EQ(error_of_pass(account, SyncRequest::Full), "sign-in failed: Authentication failed.");
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Connecting"});
    EXPECT_FALSE(cached.session);

    tw::store::delete_account_password(account);
    EXPECT_EQ(error_of_pass(account, SyncRequest::Full).rfind("no saved password for this account", 0), 0U);
}

TEST_F(AccountPass, QuickPassesSynchroniseOnlyWhatTheyAreAskedFor) {
    tw::test::TestMailbox server("dovecot_full");
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    const auto account = add_server_account(server, &proxy);
    // Without folder rows even a quick pass discovers the folders.
    EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
    EXPECT_EQ(payloads("folders-changed").size(), 1U);
    EXPECT_EQ(proxy.count_starting_with("SELECT"), 6U);

    server.save("INBOX", tw::test::test_message("<new@example.test>", "new"));
    server.save("Archive", tw::test::test_message("<later@example.test>", "later"));
    proxy.clear();
    clear_events();
    EXPECT_TRUE(pass(account, SyncRequest::Changes).empty());
    EXPECT_TRUE(proxy.commands().empty());
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(pass(account, SyncRequest::Inbox).empty());
    EXPECT_EQ(proxy.count_starting_with("SELECT"), 1U);
    EXPECT_EQ(proxy.count_starting_with("SELECT \"INBOX\""), 1U);
    EXPECT_EQ(status_texts(), (std::vector<std::string>{"INBOX", "INBOX 0/1"}));
    EXPECT_EQ(stored_uids(account, "INBOX"), std::vector<std::int64_t>{1});
    EXPECT_TRUE(stored_uids(account, "Archive").empty());
}

// The test server announces SPECIAL-USE: the pass asks for the roles with
// the folder list, and the folders get them.
TEST_F(AccountPass, FolderRolesAreAskedForWhereTheServerOffersThem) {
    tw::test::TestMailbox server("dovecot_full");
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    const auto account = add_server_account(server, &proxy);
    EXPECT_TRUE(pass(account, SyncRequest::Full).empty());
    EXPECT_EQ(proxy.count_starting_with("LIST \"\" * RETURN (SPECIAL-USE)"), 1U);
    EXPECT_EQ(proxy.count_starting_with("LIST"), 1U);
    for (const auto& [path, role] : std::vector<std::pair<std::string, std::string>>{
             {"INBOX", "inbox"}, {"Drafts", "drafts"}, {"Sent", "sent"}, {"Trash", "trash"}, {"Junk", "junk"},
             {"Archive", "archive"}}) {
        EXPECT_EQ(tw::store::db::query_one(db(), "SELECT role FROM folders WHERE account_id = ?1 AND path = ?2",
                                           {account, path}, tw::store::db::read_text),
                  role)
            << path;
    }
}

TEST_F(AccountPass, AFolderTheServerWillNotOpenIsSkippedAndShown) {
    tw::test::TestMailbox server("dovecot_full");
    server.create("Doomed");
    server.save("Junk", tw::test::test_message("<junk@example.test>", "junk"));
    tw::test::ImapProxy proxy(server.peer()["ports"]["imap"].get<std::uint16_t>());
    const auto account = add_server_account(server, &proxy);
    // The folder goes away between LIST and SELECT, as when another client
    // deletes it during the pass.
    context.emit = [&](const std::string& name, const nlohmann::ordered_json&) {
        if (name == "folders-changed") server.remove("Doomed");
    };
    const auto problems = pass(account, SyncRequest::Full);
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].rfind("Doomed: ", 0), 0U) << problems[0];
    EXPECT_EQ(stored_uids(account, "Junk"), std::vector<std::int64_t>{1}) << "folders after it still sync";
    EXPECT_EQ((*context.status->get(account))["state"], "error");
    EXPECT_EQ((*context.status->get(account))["text"], problems[0]);
}

}  // namespace
