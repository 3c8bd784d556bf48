// Accounts, folders, folders on this computer, settings and sender
// suggestions in a real encrypted database.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "db_test_support.h"
#include "store_test_support.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/db/message_removal.h"
#include "store/db/settings.h"
#include "store/db/transaction.h"
#include "store/message_files.h"

namespace tw::store::db {
namespace {

using records::AccountInput;
using records::FolderInfo;

// Checks the store functions for accounts, folders, settings and sender suggestions by writing
// rows and reading them back. Each test starts from the fixture's database, fills it through the
// functions under test or the add_account, add_folder and add_message helpers, and then compares
// what the store functions return with raw SQL counts. The form built here has no id, which makes
// upsert_account insert; a test that sets the id turns the same call into an update. The account
// removal tests share one prepared pair of accounts and run inside a Transaction, because message
// files may go only once the deletion is committed.
AccountInput input_for(const std::string& email) {
    return {.id = std::nullopt,
            .name = "Work",
            .email = email,
            .display_name = "Ann Example",
            .color = "#123456",
            .username = "ann",
            .imap_host = "imap.example.test",
            .imap_port = 993,
            .imap_security = "tls",
            .smtp_host = "smtp.example.test",
            .smtp_port = 587,
            .smtp_security = "starttls",
            .accept_invalid_certs = true,
            .password = "never stored"};
}

using Accounts = test::DbTest;

TEST_F(Accounts, SavedAccountReadsBackWithDefaultsAndWithoutItsPassword) {
    const std::int64_t id = upsert_account(db(), input_for("ann@example.test"));
    const auto account = get_account(db(), id);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "ann@example.test");
    EXPECT_EQ(account->auth_type, "password");
    EXPECT_EQ(account->imap_port, 993);
    EXPECT_EQ(account->smtp_port, 587);
    EXPECT_TRUE(account->accept_invalid_certs);
    EXPECT_FALSE(account->archive);
    // In SQLite || binds tighter than LIKE, so the six columns are joined first and the pattern is
    // looked for in the whole joined text.
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE " + std::string(
                        "name || email || display_name || username || imap_host || smtp_host LIKE '%never stored%'")),
              0);

    // Saving again with the id set must update the same row and hand back the same id, not add a
    // second account.
    auto changed = input_for("new@example.test");
    changed.id = id;
    changed.imap_port = 143;
    // Written by plain SQL because the form from input_for sets neither column; the save that
    // follows must leave both as they are.
    execute(db(), "UPDATE accounts SET archive = 1, auth_type = 'oauth2' WHERE id = ?1", {id});
    EXPECT_EQ(upsert_account(db(), changed), id);
    const auto updated = get_account(db(), id);
    EXPECT_EQ(updated->email, "new@example.test");
    EXPECT_EQ(updated->imap_port, 143);
    EXPECT_EQ(updated->auth_type, "oauth2");  // neither is touched by a save
    EXPECT_TRUE(updated->archive);
}

TEST_F(Accounts, SaveWithAnUnknownIdFailsAndChangesNothing) {
    upsert_account(db(), input_for("ann@example.test"));
    auto ghost = input_for("ghost@example.test");
    // Only one account exists and its id is not 42, so the save has no row to update. It must fail
    // instead of inserting a row under the id it was given.
    ghost.id = 42;
    EXPECT_EQ(test::error_of([&] { upsert_account(db(), ghost); }), "That is not available");
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
    EXPECT_EQ(get_account(db(), 42), std::nullopt);
}

TEST_F(Accounts, ListIsOrderedByIdAndAPortOutOfRangeFailsTheRead) {
    const auto first = upsert_account(db(), input_for("a@example.test"));
    const auto second = upsert_account(db(), input_for("b@example.test"));
    const auto accounts = list_accounts(db());
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].id, first);
    EXPECT_EQ(accounts[1].id, second);

    // 70000 lies above 65535, the highest port number. Plain SQL puts it in the table directly, so
    // the check has to happen when the row is read.
    execute(db(), "UPDATE accounts SET smtp_port = 70000 WHERE id = ?1", {second});
    // One bad row fails the whole list; it is not skipped. Reading the first account by its id
    // still works, since that never touches the bad row.
    EXPECT_THROW(list_accounts(db()), Error);
    EXPECT_THROW(get_account(db(), second), Error);
    EXPECT_TRUE(get_account(db(), first));
}

// An account with a server folder, a local folder, a message in each (with
// search rows and files), a queued change and a remembered device.
class AccountRemoval : public test::DbTest {
protected:
    // Builds two accounts of similar shape, so a test can see both that one is emptied and that
    // the other is left alone. The base class is set up first because everything after it writes
    // through db().
    void SetUp() override {
        test::DbTest::SetUp();
        account = add_account("gone@example.test");
        other = add_account("stays@example.test");
        server_folder = add_folder(account, "INBOX", "inbox");
        // The path begins with local_folder_prefix, as the paths that create_local_folder makes
        // do. This is the folder that must survive archiving.
        local_folder = add_folder(account, local_folder_prefix + "Kept", "", true);
        const auto other_folder = add_folder(other, "INBOX", "inbox");
        // The search row numbers 11, 12 and 13 differ so that a test can tell which message's
        // search row has gone.
        server_message = add_message({.account_id = account, .folder_id = server_folder, .subject = "s", .fts_id = 11});
        local_message = add_message({.account_id = account, .folder_id = local_folder, .subject = "l", .fts_id = 12});
        add_message({.account_id = other, .folder_id = other_folder, .subject = "o", .fts_id = 13});
        // The owner's id is part of the token hash, so the two device rows do not share one.
        for (std::int64_t owner : {account, other}) {
            execute(db(), "INSERT INTO ops(account_id, payload) VALUES(?1, '{}')", {owner});
            execute(db(),
                    "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, last_seen) "
                    "VALUES(?1, 'dev', ?2, 'laptop', 1, 1)",
                    {owner, "hash" + std::to_string(owner)});
        }
        // Only the account to be removed gets files. Their content is a placeholder, as the tests
        // look only at whether the files exist.
        for (auto [owner, id] : {std::pair{account, server_message}, std::pair{account, local_message}})
            test::write_text(message_file(owner, id), "sealed");
    }

    std::filesystem::path message_file(std::int64_t owner, std::int64_t id) {
        return store::message_file_path(data_dir(), owner, id);
    }

    // Adds up what an account owns across five tables. After SetUp, `account` has 2 messages, 2
    // folders, 1 op, 1 device and its own row, which makes 7; `other` has 1 of each, which makes
    // 5.
    std::int64_t rows_of(std::int64_t owner) {
        const std::string id = std::to_string(owner);
        return count("SELECT (SELECT count(*) FROM messages WHERE account_id = " + id +
                     ") + (SELECT count(*) FROM folders WHERE account_id = " + id +
                     ") + (SELECT count(*) FROM ops WHERE account_id = " + id +
                     ") + (SELECT count(*) FROM remote_devices WHERE account_id = " + id +
                     ") + (SELECT count(*) FROM accounts WHERE id = " + id + ")");
    }

    std::int64_t account = 0, other = 0, server_folder = 0, local_folder = 0, server_message = 0, local_message = 0;
};

TEST_F(AccountRemoval, DeletingAnAccountLeavesNoRowDeviceSearchRowOrFolderOfIt) {
    {
        // The deletion takes effect, for rows and files alike, only through the commit; the next
        // test leaves the commit out and expects everything to stay.
        Transaction tx(db());
        delete_account_rows(db(), account);
        tx.commit();
    }
    EXPECT_EQ(rows_of(account), 0);
    EXPECT_EQ(rows_of(other), 5);
    // The one search row left is number 13, which belongs to the other account's message.
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts"), 1);
    // Looks at the account's whole directory, not just at the two files, so an empty directory
    // left behind would fail too.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "mail" / std::to_string(account)));
    // A new account that reuses the id finds no remembered device.
    execute(db(), "DELETE FROM accounts WHERE id = ?1", {other});
    // With the accounts table empty, numbering starts again, and the new account gets the id of
    // the first one SetUp added. A device row left under that id would now belong to the wrong
    // account.
    EXPECT_EQ(add_account("next@example.test"), account);
    EXPECT_EQ(count("SELECT count(*) FROM remote_devices WHERE account_id = " + std::to_string(account)), 0);
}

TEST_F(AccountRemoval, RolledBackDeletionKeepsRowsAndFiles) {
    {
        Transaction tx(db());
        delete_account_rows(db(), account);
    }  // no commit: the files must not be touched
    // Seven is the full set from SetUp, so no table was left partly emptied.
    EXPECT_EQ(rows_of(account), 7);
    EXPECT_TRUE(std::filesystem::exists(message_file(account, server_message)));
    EXPECT_TRUE(std::filesystem::exists(message_file(account, local_message)));
}

TEST_F(AccountRemoval, ArchivingKeepsTheAccountAndItsLocalFoldersOnly) {
    {
        Transaction tx(db());
        // Archiving keeps the account row and marks it, while whatever belongs to the server goes:
        // the server folder, its message with search row and file, and the queued changes.
        archive_account(db(), account);
        tx.commit();
    }
    EXPECT_TRUE(get_account(db(), account)->archive);
    const auto folders = list_folders(db(), account);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].id, local_folder);
    // The condition is SQL text and ?1 in it is bound to the last argument. Only the message in
    // the local folder may be left.
    EXPECT_EQ(message_ids_where(db(), "account_id = ?1", account), std::vector<std::int64_t>{local_message});
    // Row 11 is the search row of the server message.
    EXPECT_EQ(count("SELECT count(*) FROM msg_fts WHERE rowid = 11"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM ops WHERE account_id = " + std::to_string(account)), 0);
    EXPECT_FALSE(std::filesystem::exists(message_file(account, server_message)));
    EXPECT_TRUE(std::filesystem::exists(message_file(account, local_message)));
    EXPECT_EQ(count_local_messages(db(), account), 1);
}

using Folders = test::DbTest;

TEST_F(Folders, LookupsByIdPathAndRoleWithAndWithoutCounts) {
    const auto a = add_account("a@example.test");
    const auto b = add_account("b@example.test");
    const auto inbox = add_folder(a, "INBOX", "inbox");
    // A second folder with the same role in the same account. The role lookup must still settle on
    // one: the first made, whose path also sorts first.
    const auto second_inbox = add_folder(a, "Old/Inbox", "inbox");
    add_folder(a, "archive");
    add_folder(b, "Zeta");
    add_message({.account_id = a, .folder_id = inbox, .seen = true});
    add_message({.account_id = a, .folder_id = inbox, .seen = false});

    const auto counted = get_folder_with_counts(db(), inbox);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->unread, 1);
    EXPECT_EQ(counted->total, 2);
    // get_folder leaves the counts at 0 even though this folder holds two messages. Callers that
    // need numbers have to use a lookup that counts, such as get_folder_with_counts or
    // find_folder_by_path.
    EXPECT_EQ(get_folder(db(), inbox)->total, 0);
    EXPECT_EQ(get_folder(db(), 999), std::nullopt);
    EXPECT_EQ(find_folder_by_role(db(), a, "inbox")->id, inbox);
    EXPECT_NE(find_folder_by_role(db(), a, "inbox")->id, second_inbox);
    EXPECT_EQ(find_folder_by_role(db(), b, "inbox"), std::nullopt);
    EXPECT_EQ(find_folder_by_path(db(), a, "INBOX")->total, 2);
    EXPECT_EQ(find_folder_by_path(db(), b, "INBOX"), std::nullopt);

    std::vector<std::string> names;
    // No account given means the folders of both accounts.
    for (const auto& folder : list_folders(db(), std::nullopt)) names.push_back(folder.name);
    // The order ignores case: by plain byte order "archive" would come last, after "Zeta", because
    // capitals sort before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"archive", "INBOX", "Old/Inbox", "Zeta"}));
    EXPECT_EQ(list_folders_with_counts(db(), b).size(), 1u);
    EXPECT_TRUE(account_has_folders(db(), b));
    EXPECT_FALSE(account_has_folders(db(), 77));
}

TEST_F(Folders, LocalFolderNamesAreCheckedAndTrimmed) {
    const auto a = add_account("a@example.test");
    const auto server = *get_folder(db(), add_folder(a, "INBOX", "inbox"));
    // The name has a space and a tab in front and a space and a no-break space (U+00A0) behind, so
    // trimming must know more than the ASCII blanks.
    const auto made = create_local_folder(db(), a, " \t Projects \u00A0", std::nullopt);
    EXPECT_EQ(made.name, "Projects");
    // The length is given because a string built from the bare literal would end at its leading
    // NUL. It is 1 for the NUL, 6 for "local/" and 8 for "Projects", together 15.
    EXPECT_EQ(made.path, std::string("\0local/Projects", 15));
    EXPECT_EQ(made.delim, "/");
    EXPECT_TRUE(made.local);
    EXPECT_TRUE(made.selectable);

    struct Case {
        std::string name;
        std::optional<FolderInfo> parent;
        std::string error;
    };
    // Names are trimmed before they are judged: three blanks count as no name, and " Projects "
    // collides with the folder made above, with the trimmed name in the message. The slash is
    // refused because it separates the levels of a path. A server folder cannot be the parent of a
    // local one.
    const std::vector<Case> cases = {
        {"   ", std::nullopt, "Give the folder a name"},
        {"", std::nullopt, "Give the folder a name"},
        {"/", std::nullopt, "Folder names cannot contain \"/\""},
        {"a/b", std::nullopt, "Folder names cannot contain \"/\""},
        {"Inner", server, "Folders on this computer can only be made inside other folders on this computer"},
        {" Projects ", std::nullopt, "There is already a folder called Projects there"},
        {"local/Projects", std::nullopt, "Folder names cannot contain \"/\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::error_of([&] { create_local_folder(db(), a, c.name, c.parent); }), c.error) << c.name;

    // "local/Projects" without the NUL is an ordinary server path, never a local one.
    add_folder(a, "local/Projects");
    EXPECT_EQ(find_folder_by_path(db(), a, "local/Projects")->local, false);
    // Both paths now exist in one account and differ only by the leading NUL, so the lookup must
    // compare the whole string, NUL included.
    EXPECT_EQ(find_folder_by_path(db(), a, std::string("\0local/Projects", 15))->id, made.id);
}

TEST_F(Folders, RenamingMovesSubfoldersAndLeavesLookalikesAlone) {
    const auto a = add_account("a@example.test");
    const auto projects = create_local_folder(db(), a, "Projects", std::nullopt);
    const auto old = create_local_folder(db(), a, "Old", projects);
    const auto deeper = create_local_folder(db(), a, "2019", old);
    // Begins with the same letters as "Projects" but is no child of it. Matching subfolders by
    // "Projects" without the slash after it would wrongly catch this one.
    const auto lookalike = create_local_folder(db(), a, "Projects2", std::nullopt);
    EXPECT_EQ(old.name, "Projects/Old");
    EXPECT_EQ(deeper.name, "Projects/Old/2019");
    // Only Old and 2019 lie beneath Projects, so the expected three counts Projects itself as
    // well.
    EXPECT_EQ(subfolders(db(), projects).size(), 3u);

    // The new name replaces the folder's own part, and the folders beneath must follow:
    // "Projects/Old/2019" becomes "Work/Old/2019".
    rename_folder_row(db(), projects, "Work");
    struct Expect {
        std::int64_t id;
        std::string name;
    };
    for (const Expect& e : {Expect{projects.id, "Work"}, Expect{old.id, "Work/Old"},
                            Expect{deeper.id, "Work/Old/2019"}, Expect{lookalike.id, "Projects2"}}) {
        const auto folder = get_folder(db(), e.id);
        EXPECT_EQ(folder->name, e.name);
        // Name and path have to change together, since lookups go by the path while people see the
        // name.
        EXPECT_EQ(folder->path, local_folder_prefix + e.name);
    }

    // Read again because `old` is a copy from before the first rename and still says
    // "Projects/Old", while the row now says "Work/Old".
    const auto renamed_old = *get_folder(db(), old.id);
    // Only the last part is replaced, after trimming: "Work/Old" becomes "Work/Older", and the
    // folder below it moves along.
    rename_folder_row(db(), renamed_old, " Older ");
    EXPECT_EQ(get_folder(db(), deeper.id)->name, "Work/Older/2019");
}

TEST_F(Folders, RenamingToItsOwnNameSucceedsButToATakenNameFails) {
    const auto a = add_account("a@example.test");
    const auto projects = create_local_folder(db(), a, "Projects", std::nullopt);
    const auto other = create_local_folder(db(), a, "Other", std::nullopt);
    const auto inner = create_local_folder(db(), a, "Inner", projects);
    // An empty text from error_of means nothing was thrown. The name trims to the one the folder
    // already has, so the check for a taken name must not count the folder itself.
    EXPECT_EQ(test::error_of([&] { rename_folder_row(db(), projects, " Projects "); }), "");
    // A nested folder is renamed by its last part alone: "Inner", not "Projects/Inner".
    EXPECT_EQ(test::error_of([&] { rename_folder_row(db(), inner, "Inner"); }), "");
    EXPECT_EQ(test::error_of([&] { rename_folder_row(db(), projects, "Other"); }),
              "There is already a folder called Other there");
    EXPECT_EQ(test::error_of([&] { rename_folder_row(db(), other, "a/b"); }), "Folder names cannot contain \"/\"");
    // The refused renames must leave the folder and the one inside it with their old names.
    EXPECT_EQ(get_folder(db(), projects.id)->name, "Projects");
    EXPECT_EQ(get_folder(db(), inner.id)->name, "Projects/Inner");
}

TEST_F(Folders, DeletingAFolderTakesItsMessagesAndSearchRowsButNotItsSubfolders) {
    const auto a = add_account("a@example.test");
    const auto parent = create_local_folder(db(), a, "P", std::nullopt);
    const auto child = create_local_folder(db(), a, "C", parent);
    add_message({.account_id = a, .folder_id = parent.id, .fts_id = 1});
    add_message({.account_id = a, .folder_id = child.id, .fts_id = 2});
    // Removes exactly the folder with this id; the child keeps its row, its message and its search
    // row.
    delete_folder_rows(db(), parent.id);
    EXPECT_EQ(get_folder(db(), parent.id), std::nullopt);
    EXPECT_TRUE(get_folder(db(), child.id));
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
    // Here count reads a row number, not a count: the search row left must be number 2, the
    // child's.
    EXPECT_EQ(count("SELECT rowid FROM msg_fts"), 2);
    // Outside a transaction the files go at once: nothing stays queued.
    EXPECT_EQ(count("SELECT count(*) FROM file_removals"), 0);
}

using Settings = test::DbTest;

TEST_F(Settings, UnsetKeyIsAbsentAndTheLastValueWins) {
    EXPECT_EQ(get_setting(db(), "remote_port"), std::nullopt);
    upsert_setting(db(), "remote_port", "8443");
    upsert_setting(db(), "remote_port", "9443");
    EXPECT_EQ(get_setting(db(), "remote_port"), "9443");
    // Without its table the next read fails in SQL. get_setting answers that as it answers an
    // unset key, so its callers cannot tell the two apart.
    execute(db(), "DROP TABLE settings", {}, Caching::once);
    EXPECT_EQ(get_setting(db(), "remote_port"), std::nullopt);  // unreadable counts as unset
}

TEST_F(Settings, SenderSuggestionsMatchAnywhereWithoutWildcardsAndRespectScope) {
    const auto a = add_account("a@example.test");
    const auto b = add_account("b@example.test");
    const auto fa = add_folder(a, "INBOX");
    const auto fb = add_folder(b, "INBOX");
    // Adds the same sender `times` times; the number of messages decides the sender's place among
    // the suggestions.
    auto from = [&](std::int64_t account, std::int64_t folder, const char* name, const char* addr, int times) {
        for (int i = 0; i < times; ++i)
            add_message({.account_id = account, .folder_id = folder, .from_name = name, .from_addr = addr});
    };
    from(a, fa, "Billing Team", "billing@shop.test", 3);
    from(a, fa, "", "BILLING@shop.test", 1);  // same sender, other case
    from(a, fa, "Ann", "ann_100%@mail.test", 2);
    from(b, fb, "Bob", "bob@billing.test", 1);
    from(a, fa, "Nobody", "", 5);  // no address: never suggested

    // An unset scope searches the mail of both accounts, while an empty list of accounts searches
    // none and so finds nothing.
    struct Case {
        AccountScope scope;
        std::string typed;
        std::vector<std::string> addresses;
    };
    // The characters % and _ are dropped from what was typed, not used as wildcards: "1_0%0"
    // becomes "100" and finds ann_100%, "b_lling" becomes "blling" and finds nothing, and "%_"
    // becomes empty and matches every sender with an address. "team" is found in the name, not in
    // the address.
    const std::vector<Case> cases = {
        {std::nullopt, "bill", {"billing@shop.test", "bob@billing.test"}},
        {std::nullopt, "BILL", {"billing@shop.test", "bob@billing.test"}},
        {std::vector<std::int64_t>{b}, "bill", {"bob@billing.test"}},
        {std::vector<std::int64_t>{}, "bill", {}},
        {std::nullopt, "1_0%0", {"ann_100%@mail.test"}},
        {std::nullopt, "b_lling", {}},
        {std::nullopt, "%_", {"billing@shop.test", "ann_100%@mail.test", "bob@billing.test"}},
        {std::nullopt, "team", {"billing@shop.test"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const auto& address : suggest_senders(db(), c.scope, c.typed)) found.push_back(address.addr);
        // The order is compared too. With both accounts in scope the shop address has 3 + 1 = 4
        // messages, Ann 2 and Bob 1.
        EXPECT_EQ(found, c.addresses) << c.typed;
    }
    const auto billing = suggest_senders(db(), std::nullopt, "shop");
    ASSERT_EQ(billing.size(), 1u);
    // The two spellings of the address give one suggestion, and it carries the name that is not
    // empty.
    EXPECT_EQ(billing[0].name, "Billing Team");
}

TEST_F(Settings, AtMostEightSendersMostFrequentFirst) {
    const auto a = add_account("a@example.test");
    const auto f = add_folder(a, "INBOX");
    // Sender number n gets n + 1 messages, from 1 for s0 up to 10 for s9, so no two are tied.
    for (int sender = 0; sender < 10; ++sender)
        for (int i = 0; i <= sender; ++i)
            add_message({.account_id = a, .folder_id = f, .from_addr = "s" + std::to_string(sender) + "@x.test"});
    // Nothing typed matches all ten senders. The limit of eight then cuts off the rarest, s1 and
    // s0, which leaves s2 as the last.
    const auto found = suggest_senders(db(), std::nullopt, "");
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.front().addr, "s9@x.test");
    EXPECT_EQ(found.back().addr, "s2@x.test");
}

}  // namespace
}  // namespace tw::store::db
