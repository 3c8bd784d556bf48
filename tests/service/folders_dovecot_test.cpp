// Folder operations against the test Dovecot servers: the server changes
// first and the database follows only when it agreed; folders on this
// computer change in the database alone.
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/op.h"
#include "service/folder_operations.h"
#include "service/message_changes.h"
#include "service/service_fixture.h"
#include "store/db/ops_queue.h"

namespace tw::service {
namespace {

using sync::SyncRequest;

// Runs against a real mailbox whose folders the first full pass has already made known here. The
// tests call the folder operations and compare three views: the server's own list, the rows in the
// database and the events announced. Events from SetUp are cleared so that the tests see just
// their own.
class ServerFolders : public tw::test::ServiceTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        server.emplace(GetParam());
        account = add_server_account(*server);
        pass(account, SyncRequest::Full);
        clear_events();
    }

    std::vector<std::string> server_mailboxes() {
        // Asks Dovecot through doveadm rather than the database, so the answer does not depend on
        // the code under test. The output has one mailbox on a line, and the user name is quoted
        // for the shell.
        std::istringstream lines(server->doveadm("mailbox list -u " + tw::test::shell_quoted(server->user())));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }

    bool on_server(const std::string& name) {
        const auto names = server_mailboxes();
        // Compares whole paths, so "2024" is not found when the server has "Projects/2024".
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::int64_t folder_rows() { return count("SELECT count(*) FROM folders"); }

    // Joins the payloads without a separator, in the order they were sent, so one string shows
    // both their number and their content.
    std::string folders_changed() {
        std::string text;
        for (const auto& payload : payloads("folders-changed")) text += payload.dump();
        return text;
    }

    std::optional<tw::test::TestMailbox> server;
    std::int64_t account = 0;
};

TEST_P(ServerFolders, CreateRenameAndDeleteReachTheServerFirst) {
    // The blanks around the name are dropped before it is used, so the folder is made as
    // "Projects".
    const auto projects = create_folder(state(), std::nullopt, account, "  Projects ", std::nullopt, false);
    EXPECT_EQ(projects.path, "Projects");
    EXPECT_EQ(projects.name, "Projects");
    EXPECT_EQ(projects.delim, "/");
    EXPECT_FALSE(projects.local);
    EXPECT_TRUE(on_server("Projects"));

    const auto sub = create_folder(state(), std::nullopt, account, "2024", projects.id, false);
    // The path is the parent's path, the server's delimiter and the new name.
    EXPECT_EQ(sub.path, "Projects/2024");
    EXPECT_TRUE(on_server("Projects/2024"));

    const auto fruit = create_folder(state(), std::nullopt, account, "Früchte", std::nullopt, false);
    // Modified UTF-7 writes ü, U+00FC, as its two bytes 00 FC in base64 between & and -, which
    // gives &APw-. The path keeps the form the server uses, while the name is for display.
    EXPECT_EQ(fruit.path, "Fr&APw-chte") << "sent in modified UTF-7";
    EXPECT_EQ(fruit.name, "Früchte") << "shown decoded";

    const auto quoted = create_folder(state(), std::nullopt, account, "Say \"hi\"", std::nullopt, false);
    EXPECT_TRUE(on_server("Say \"hi\"")) << "quotes travel quoted, not pasted";

    // The new name replaces the last part of the path only; the folder stays inside Projects.
    rename_folder(state(), std::nullopt, sub.id, "2025");
    EXPECT_EQ(store::db::get_folder(db(), sub.id)->path, "Projects/2025");
    EXPECT_TRUE(on_server("Projects/2025"));
    EXPECT_FALSE(on_server("Projects/2024"));

    delete_folder(state(), std::nullopt, quoted.id);
    EXPECT_FALSE(on_server("Say \"hi\""));
    EXPECT_FALSE(store::db::get_folder(db(), quoted.id));

    const std::string one = "{\"account_id\":" + std::to_string(account) + "}";
    // Four creations, one rename and one deletion make six announcements.
    EXPECT_EQ(folders_changed(), one + one + one + one + one + one);
}

TEST_P(ServerFolders, RefusalsLeaveTheDatabaseAsItWas) {
    server->create("Projects");  // on the server, not yet synchronised here
    const auto rows = folder_rows();
    // No row here shows the clash, so the request goes to the server and its refusal has to come
    // back as the error, with no row added.
    const std::string refused =
        tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "Projects", std::nullopt, false); });
    EXPECT_NE(refused, "");
    EXPECT_NE(refused.find("exists"), std::string::npos) << "the server's own text: " << refused;
    EXPECT_EQ(folder_rows(), rows);

    // This clash is found although "junk" and the account's Junk folder differ in case.
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "junk", std::nullopt, false); }),
              "A folder with that name already exists");
    // The slash is this server's delimiter; inside a name it would make a nested folder.
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "a/b", std::nullopt, false); }),
              "Folder names cannot contain \"/\"");
    EXPECT_EQ(
        tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "two\nlines", std::nullopt, false); }),
        store::db::folder_name_characters_text);
    EXPECT_EQ(tw::test::error_of([&] { rename_folder(state(), std::nullopt, folder_id(account, "Trash"), "Bin"); }),
              "Built-in folders cannot be renamed");
    // INBOX and Trash stand for the folders with a role, which can be neither renamed nor deleted.
    EXPECT_EQ(tw::test::error_of([&] { delete_folder(state(), std::nullopt, folder_id(account, "INBOX")); }),
              "Built-in folders cannot be deleted");
    EXPECT_EQ(folder_rows(), rows);
    EXPECT_TRUE(events.empty());
}

TEST_P(ServerFolders, AMissingRoleFolderTheServerRefusesChangesNothing) {
    server->save("INBOX", tw::test::test_message("<keep@x>", "keep"));
    pass(account, SyncRequest::Full);
    clear_events();
    // The server has Archive, but this computer lost track of it.
    store::db::execute(db(), "DELETE FROM folders WHERE account_id = ?1 AND role = 'archive'", {account});
    const auto message = message_id_of(account, "INBOX", server->uids("INBOX").back());
    const auto rows = folder_rows();
    // With no archive row left, the move has to ask the server for the folder first, and the
    // server refuses because it already has one. The refusal must come before the message is
    // moved, queued or announced.
    const std::string refused =
        tw::test::error_of([&] { move_to_role(state(), std::nullopt, {message}, "archive"); });
    EXPECT_NE(refused.find("exists"), std::string::npos) << refused;
    EXPECT_EQ(folder_rows(), rows);
    EXPECT_EQ(folder_of(message), folder_id(account, "INBOX"));
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_P(ServerFolders, RenamingCarriesTheQueuedChangesToTheNewName) {
    server->create("Projects");
    server->create("Projects/Old");
    server->save("Projects", tw::test::test_message("<p1@x>", "p1"));
    pass(account, SyncRequest::Full);
    const auto message = message_id_of(account, "Projects", server->uids("Projects").front());
    set_flag(state(), std::nullopt, {message}, "flagged", true);
    // This queued move has a folder inside the renamed one as its source and the renamed one as
    // its destination, so the rename must rewrite both a leading part of a path and a whole path.
    queue(account, records::Op{records::Op::Move{"Projects/Old", {}, "Projects"}});

    rename_folder(state(), std::nullopt, folder_id(account, "Projects"), "Plans");
    std::vector<std::string> queued_paths;
    for (const auto& change : store::db::query_readable_ops(db(), account))
        queued_paths.push_back(records::serialize_op(change.op));
    ASSERT_EQ(queued_paths.size(), 2u);
    // The operations keep their order: the flag change first, then the move with "Projects/Old"
    // turned into "Plans/Old".
    EXPECT_NE(queued_paths[0].find("\"folder\":\"Plans\""), std::string::npos) << queued_paths[0];
    EXPECT_NE(queued_paths[1].find("\"folder\":\"Plans/Old\""), std::string::npos) << queued_paths[1];
    EXPECT_NE(queued_paths[1].find("\"dest\":\"Plans\""), std::string::npos) << queued_paths[1];

    // Had the queued flag kept the old path, this pass would have looked for a mailbox that the
    // server no longer has.
    pass(account, SyncRequest::Full);
    const auto flags = server->flags("Plans", server->uids("Plans").front());
    EXPECT_NE(std::find(flags.begin(), flags.end(), "\\Flagged"), flags.end()) << "the flag reached the renamed folder";
}

TEST_P(ServerFolders, ATopLevelFolderStaysUnderTheInboxWhereAllOthersLie) {
    // This computer knows the account's folders only under the inbox.
    store::db::execute(db(), "DELETE FROM folders WHERE account_id = ?1 AND role <> 'inbox'", {account});
    store::db::execute(db(), "INSERT INTO folders(account_id, path, name, delim, role) VALUES(?1, 'INBOX/Done', "
                             "'Done', '/', '')", {account});
    // Apart from the inbox, the one folder known here is INBOX/Done, so the new folder joins it
    // under the inbox.
    EXPECT_EQ(create_folder(state(), std::nullopt, account, "Projects", std::nullopt, false).path, "INBOX/Projects");
    store::db::execute(db(), "INSERT INTO folders(account_id, path, name, delim, role) VALUES(?1, 'Elsewhere', "
                             "'Elsewhere', '/', '')", {account});
    // One folder outside the inbox is enough to end the rule, and the next one is made at the top
    // level.
    EXPECT_EQ(create_folder(state(), std::nullopt, account, "Plans", std::nullopt, false).path, "Plans");
}

// The tests above run once for each of the two profiles, so a change has to hold on both servers.
INSTANTIATE_TEST_SUITE_P(Profiles, ServerFolders, ::testing::Values("dovecot_full", "dovecot_trimmed"),
                         [](const auto& param_info) { return param_info.param == "dovecot_full" ? "full" : "trimmed"; });

// Folders on this computer, and renames that need no server at all.
class LocalFolders : public tw::test::ServiceTest {};

TEST_F(LocalFolders, DeletingRemovesTheFoldersInsideInOneChange) {
    const auto account = add_account("a@example.org");
    const auto top = create_folder(state(), std::nullopt, account, "Kept", std::nullopt, true);
    const auto inner = create_folder(state(), std::nullopt, account, "Inner", top.id, true);
    // The name of a folder on this computer includes its parent's, unlike that of a server folder,
    // where the name is the last part alone.
    EXPECT_EQ(inner.name, "Kept/Inner");
    add_stored(account, inner.id, "inside");
    clear_events();
    delete_folder(state(), std::nullopt, top.id);
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM messages"), 0);
    // Two folders and a message go, yet there is a single event of each kind, because the deletion
    // is one change.
    EXPECT_EQ(event_names(), (std::vector<std::string>{"folders-changed", "mail-changed"}));
    EXPECT_EQ(payloads("mail-changed")[0].dump(), "{\"account_id\":" + std::to_string(account) + "}");
}

TEST_F(LocalFolders, OddRequestsGetClearAnswers) {
    const auto account = add_account("a@example.org");
    const auto other = add_account("b@example.org");
    // The server of these accounts does not exist: nothing here may need it.
    const auto server_folder = add_folder(account, "Work/2024");
    // Once trimmed, the name equals the last part of "Work/2024", so nothing has to change and no
    // connection is tried. An error thrown here would fail the test.
    rename_folder(state(), std::nullopt, server_folder, " 2024 ");
    const auto kept = create_folder(state(), std::nullopt, account, "Kept", std::nullopt, true);
    rename_folder(state(), std::nullopt, kept.id, "Kept");
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, 9999, "Kept", std::nullopt, true); }),
              "Account not found");
    // The parent belongs to the first account and the request names the second.
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, other, "In", kept.id, true); }),
              store::db::parent_of_other_account_text);
    // A local folder inside a server folder is refused, since the parent's place is on the server.
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "In", server_folder, true); }),
              "Folders on this computer can only be made inside other folders on this computer");
    // The name begins with the escape character, a control character that would act on a terminal
    // instead of being shown.
    EXPECT_EQ(tw::test::error_of([&] { create_folder(state(), std::nullopt, account, "\x1b[31m", std::nullopt, true); }),
              store::db::folder_name_characters_text);
    store::db::execute(db(), "UPDATE accounts SET archive = 1 WHERE id = ?1", {other});
    // The call asks for a server folder, but for an archived account the result is local all the
    // same.
    EXPECT_TRUE(create_folder(state(), std::nullopt, other, "Old", std::nullopt, false).local)
        << "an archived account has no server";
}

TEST_F(LocalFolders, LongNamesAreRefusedBeforeAnythingIsReadOrAsked) {
    const auto account = add_account("a@example.org");
    // The server of this account does not exist: a name that got as far as
    // the server would fail with the connection's text instead.
    const auto server_folder = add_folder(account, "Work");
    const auto kept = create_folder(state(), std::nullopt, account, "Kept", std::nullopt, true);
    std::string longest;
    // Each é takes two bytes in UTF-8, so this is 255 characters in 510 bytes; a limit counted in
    // bytes would refuse it.
    for (int i = 0; i < 255; ++i) longest += "é";
    // One more letter makes 256 characters, the shortest name that must be refused.
    const std::string too_long = longest + "x";
    const std::string huge(10'000'000, 'x');
    const auto rows = count("SELECT count(*) FROM folders");
    clear_events();

    // The label is printed when a case fails, as all of them expect the same text.
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Several cases are wrong in a second way too, with an account, parent or folder 9999 that
    // does not exist. Getting the text about length shows that the name is checked before any of
    // these is looked up.
    const Case refused[] = {
        {"local", [&] { create_folder(state(), std::nullopt, account, too_long, std::nullopt, true); }},
        {"server", [&] { create_folder(state(), std::nullopt, account, too_long, std::nullopt, false); }},
        {"no such account", [&] { create_folder(state(), std::nullopt, 9999, huge, std::nullopt, true); }},
        {"no such parent", [&] { create_folder(state(), std::nullopt, account, huge, 9999, true); }},
        {"rename local", [&] { rename_folder(state(), std::nullopt, kept.id, too_long); }},
        {"rename server", [&] { rename_folder(state(), std::nullopt, server_folder, huge); }},
        {"rename no such folder", [&] { rename_folder(state(), std::nullopt, 9999, huge); }},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(tw::test::error_of(c.call), store::db::folder_name_length_text) << c.what;
    }
    // Checked once after the whole table: none of the refused calls may have added a row or
    // announced a change.
    EXPECT_EQ(count("SELECT count(*) FROM folders"), rows);
    EXPECT_TRUE(events.empty());

    // The blanks and the tab are removed before counting, so a name of exactly 255 characters
    // passes.
    const auto made = create_folder(state(), std::nullopt, account, "  " + longest + "\t", std::nullopt, true);
    EXPECT_EQ(made.name, longest) << "255 characters of two bytes each, blanks around them not counted";
    // substr counts bytes: the first 100 are 50 whole letters, so no letter is cut in half and the
    // new name has 51 characters.
    rename_folder(state(), std::nullopt, kept.id, longest.substr(0, 100) + "x");
    EXPECT_EQ(store::db::get_folder(db(), kept.id)->name, longest.substr(0, 100) + "x");
    // The name is within the limit but already taken by the folder made above, so the refusal is
    // about the clash and not the length.
    EXPECT_EQ(tw::test::error_of([&] { rename_folder(state(), std::nullopt, kept.id, longest); }),
              "There is already a folder called " + longest + " there")
        << "the longest name is still repeated whole in a text";
}

}  // namespace
}  // namespace tw::service
