// The command table through the real dispatcher: every name is known and
// answers, before and after the normal start; other names are refused;
// arguments are read with their checks before anything runs.
#include <set>
#include <vector>

#include "commands/command_fixture.h"
#include "records/command_args.h"
#include "service/commands/command_table.h"
#include "shellkit/main_thread.h"

namespace tw::commands {
namespace {

using nlohmann::json;

// Four lists of command names are held against the real command table, and commands from them are
// sent through the fixture's dispatch and run. Together the lists must equal what command_names()
// gives, so a new command needs an entry in one of them, and in kAtOnce too if it answers at once.
// A test that has not called setup_app sees the program before its normal start, where a row's
// state flag decides which refusal is expected. Expected refusals of state and of arguments are
// both put together by records::invalid_args_text and compared as whole answers.
struct Row {
    const char* name;
    json args;     // arguments that read
    bool state;    // reads the shared state
};

// The json library turns a braced list into an object when its elements are pairs that begin with
// a string, and into an array otherwise: this one is an object, while {1, 2} in the rows below is
// an array. It must stay above kLaterRows, which copies it while the file's constants are set up
// in order.
const json kView = {{"account_id", nullptr}, {"kind", "role"}, {"role", "inbox"}, {"sort", "date"}, {"desc", true}};
// Parsed from text so that the empty list stays a list; an empty pair of braces in a json
// initializer would become null. Like kView, it has to be defined before the rows that copy it.
const json kDraft = json::parse(R"({"account_id": 1, "to": "", "cc": "", "bcc": "", "subject": "", "html": "",
                                    "attachments": [], "in_reply_to": null, "references": null,
                                    "reply_to_id": null, "draft_id": null})");

// Every command whose operation comes with a later part of the program,
// with arguments that read.
const std::vector<Row> kLaterRows = {
    {"get_accounts", json::object(), true},
    {"save_account", {{"input", json::parse(R"({"name": "n", "email": "e@x", "display_name": "", "color": "",
                                               "username": "u", "imap_host": "h", "imap_port": 993,
                                               "imap_security": "tls", "smtp_host": "h", "smtp_port": 465,
                                               "smtp_security": "tls", "accept_invalid_certs": false,
                                               "password": ""})")}},
     true},
    {"delete_account", {{"id", 7}}, true},
    {"get_folders", json::object(), true},
    {"create_folder", {{"accountId", 1}, {"name", "x"}}, true},
    {"rename_folder", {{"folderId", 1}, {"name", "x"}}, true},
    {"delete_folder", {{"folderId", 1}}, true},
    {"list_messages", {{"view", kView}, {"offset", 0}, {"limit", 200}}, true},
    {"view_position", {{"view", kView}, {"id", nullptr}}, true},
    {"search_messages", {{"query", "report"}, {"limit", 400}}, true},
    {"get_message", {{"id", 1}}, true},
    {"suggest_contacts", {{"q", "a"}}, true},
    {"get_sync_status", json::object(), true},
    {"sync_now", json::object(), true},
    {"set_flag", {{"ids", {1, 2}}, {"flag", "seen"}, {"value", true}}, true},
    {"move_messages", {{"ids", json::array()}, {"folderId", 3}}, true},
    {"move_to_role", {{"ids", {1}}, {"role", "trash"}}, true},
    {"compose_prepare", {{"mode", "new"}}, true},
    {"save_draft", {{"draft", kDraft}}, true},
    {"send_message", {{"draft", kDraft}}, true},
    {"discard_draft", {{"id", 1}}, true},
    {"get_settings", json::object(), true},
    {"set_setting", {{"key", "theme"}, {"value", "dark"}}, true},
    {"remote_status", json::object(), true},
    {"remote_configure", {{"enabled", true}, {"port", 80}, {"lanOnly", true}}, true},
    {"remote_disconnect", {{"deviceId", "d"}}, true},
    {"remote_new_certificate", json::object(), true},
};

// The file, window, link and stash commands, answered by their own tests;
// the ones that read the shared state are refused before the normal start.
const std::vector<Row> kWindowFileRows = {
    {"open_attachment", {{"id", 1}, {"index", 0}}, true},
    {"save_attachment", {{"id", 1}, {"index", 0}}, true},
    {"pick_attachments", json::object(), true},
    {"file_info", {{"paths", {"/tmp/x"}}}, true},
    {"pick_image", json::object(), false},
    {"stash_put", {{"value", nullptr}}, true},
    {"stash_take", {{"key", "k"}}, true},
    {"open_compose", {{"mode", "new"}, {"stash", nullptr}}, false},
    {"open_message_window", {{"id", 1}}, false},
    {"close_window", {{"label", "compose-1"}}, false},
    {"open_external", {{"url", "https://example.org/"}}, false},
};

// The job commands, answered by their own tests; the ones that read the
// shared state are refused before the normal start like any other.
const std::vector<Row> kJobRows = {
    {"import_mail", {{"folderId", 1}}, true},
    {"export_mail", {{"folderIds", {1}}, {"format", "mbox"}}, true},
    {"backup_pick", json::object(), false},
    {"backup_create", {{"password", "12345678"}}, true},
    {"backup_restore", {{"password", "12345678"}}, true},
    {"job_status", json::object(), false},
    {"job_dismiss", json::object(), false},
    {"job_cancel", json::object(), false},
};

// The commands built here, answered by their own tests.
const std::vector<const char*> kBuiltNames = {"unlock_store", "start_again", "recovery_new", "recovery_show",
                                              "recovery_save_file", "quit_app", "unlock_state", "recovery_saved",
                                              "recovery_status"};

// Commands whose operations are built; their own tests answer for them.
const std::set<std::string> kOperationNames = {
    "get_folders",   "create_folder", "rename_folder", "delete_folder", "list_messages",   "view_position",
    "search_messages", "get_message", "suggest_contacts", "get_sync_status", "sync_now",   "set_flag",
    "move_messages", "move_to_role",  "get_settings",  "set_setting",  "get_accounts",    "save_account",
    "delete_account", "compose_prepare", "save_draft", "send_message", "discard_draft", "remote_status",
    "remote_configure", "remote_disconnect", "remote_new_certificate"};

// Compared in both directions with the entries marked Run::at_once, so changing how a command runs
// means changing this set as well. It also tells expect_run_as_listed which thread to expect.
const std::set<std::string> kAtOnce = {"quit_app", "unlock_state", "recovery_saved", "recovery_status",
                                       "job_status", "job_dismiss", "job_cancel"};

// The missing state is reported in the form of an argument that did not read, with "state" as its
// key, so it shares its wording with the refusals of real arguments.
std::string state_text(const std::string& name) {
    return records::invalid_args_text(name, "state", "the mail is not open yet");
}

// Googletest makes a new fixture object for each test, so calling setup_app in one test does not
// start the program for the next.
class CommandTableTest : public tw::test::CommandFixture {
protected:
    // The quick commands answer on the delivering thread before the
    // dispatcher returns; the others on a thread of the run time.
    static void expect_run_as_listed(const Pending& pending, const std::string& name) {
        // Call this from the thread that dispatched, and after answer_of: it compares with the
        // current thread, and a thread id that was not yet set would also count as a different
        // one.
        if (kAtOnce.contains(name)) {
            EXPECT_TRUE(pending.answered_at_once) << name;
            EXPECT_EQ(pending.answered_on, std::this_thread::get_id()) << name;
        } else {
            EXPECT_NE(pending.answered_on, std::this_thread::get_id()) << name;
        }
    }
};

// Compares names and way of running as sets, so the order of the table is free.
TEST_F(CommandTableTest, TheTableHasExactlyTheFiftyFiveCommands) {
    std::set<std::string> expected;
    for (const Row& row : kLaterRows) expected.insert(row.name);
    for (const char* name : kBuiltNames) expected.insert(name);
    for (const Row& row : kJobRows) expected.insert(row.name);
    for (const Row& row : kWindowFileRows) expected.insert(row.name);
    // 27 later rows, 9 built names, 8 job rows and 11 window and file rows make 55. The set folds
    // duplicates, so a name entered in two lists gives 54 and stops the test here.
    ASSERT_EQ(expected.size(), 55u);
    const std::vector<std::string_view> names = command_names();
    // The size is taken from the vector, before duplicates are folded: a name listed twice in the
    // table would pass the set comparison below but not this one.
    EXPECT_EQ(names.size(), 55u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    std::set<std::string> at_once;
    for (std::string_view name : names) {
        // The name comes from the table's own list, so the result of the look-up is used without a
        // null check.
        if (find_command(name)->run == Run::at_once) at_once.insert(std::string(name));
    }
    EXPECT_EQ(at_once, kAtOnce);
}

// setup_app is deliberately not called here. The arguments sent with the rows are ones that read,
// so the missing state is what the refusal is about.
TEST_F(CommandTableTest, BeforeTheNormalStartCommandsNeedingTheStateAreRefused) {
    for (const Row& row : kLaterRows) {
        const json expected = row.state ? error(state_text(row.name)) : error(kNotAvailableText);
        auto pending = dispatch(row.name, row.args);
        // A refused command still counts as taken: the name was known and the dispatcher answered
        // it itself. An unknown name leaves taken false, as NamesMatchExactlyOrNotAtAll checks.
        EXPECT_TRUE(pending->taken) << row.name;
        EXPECT_EQ(answer_of(*pending), expected) << row.name;
        expect_run_as_listed(*pending, row.name);
    }
    // These are five of the nine built names. The other four, unlock_store, start_again, quit_app
    // and unlock_state, are not expected to be refused for want of the state, so kBuiltNames
    // cannot be looped over here.
    for (const char* name : {"recovery_new", "recovery_show", "recovery_save_file", "recovery_saved",
                             "recovery_status"}) {
        EXPECT_EQ(run(name), error(state_text(name))) << name;
    }
    // Pointers keep the two lists from being copied into the initializer list.
    for (const std::vector<Row>* rows : {&kJobRows, &kWindowFileRows}) {
        for (const Row& row : *rows) {
            // Rows marked false do not need the state and would really run, pick_image among them,
            // so they are left out.
            if (row.state) {
                EXPECT_EQ(run(row.name, row.args), error(state_text(row.name))) << row.name;
            }
        }
    }
    // This command does answer before the start, and says so with has_data false; after setup_app
    // the same call gives true.
    EXPECT_EQ(run("unlock_state"), ok({{"has_data", false}, {"state", ""}}));
}

TEST_F(CommandTableTest, AfterTheNormalStartLaterOperationsSayTheyAreNotAvailableYet) {
    desktop_->setup_app();
    // An assertion, because without the state the answers below would be refusals and say nothing
    // about the commands.
    ASSERT_NE(desktop_->state(), nullptr);
    for (const Row& row : kLaterRows) {
        if (kOperationNames.contains(row.name)) continue;
        auto pending = dispatch(row.name, row.args);
        EXPECT_EQ(answer_of(*pending), error(kNotAvailableText)) << row.name;
        expect_run_as_listed(*pending, row.name);
    }
    // The counterpart of the call made before the start, where has_data was false.
    EXPECT_EQ(run("unlock_state"), ok({{"has_data", true}, {"state", ""}}));
    // Before the start this same command was refused for want of the state.
    EXPECT_EQ(run("recovery_status"), ok({{"exists", true}, {"saved", false}, {"status", "on"}}));
}

// Covers changed case, a letter too few or too many, spaces at either end, other spellings, the
// empty name and a name outside the table. A look-up that trimmed or folded case would fail here.
TEST_F(CommandTableTest, NamesMatchExactlyOrNotAtAll) {
    for (const char* name : {"Get_accounts", "GET_ACCOUNTS", "get_account", "get_accountss", " get_accounts",
                             "get_accounts ", "getAccounts", "unlock-state", "", "window_minimize"}) {
        // The argument is there to give the comparison of args_after something that could have
        // been changed.
        auto pending = dispatch(name, json{{"id", 7}});
        EXPECT_FALSE(pending->taken) << name;
        EXPECT_FALSE(pending->answered_at_once) << "an unknown name is left to the shell: " << name;
        // The extra parentheses are needed: the preprocessor does not see braces as grouping, so
        // the comma inside them would split the macro's arguments.
        EXPECT_EQ(pending->args_after, (json{{"id", 7}})) << "the call is released untouched: " << name;
    }
}

// Goes through the page itself instead of the fixture's dispatch, so it sees what happens to a
// call that the dispatcher did not take.
TEST_F(CommandTableTest, UnknownNamesReachThePageAsTheShellsError) {
    desktop_->setup_app();
    // The page has to be there before a call can be made from it.
    ASSERT_NE(wait_for_page_of("main"), nullptr);
    EXPECT_EQ(call_from_page("main", "Unlock_state", json::object()),
              (json{{"rejected", "Unknown command: Unlock_state"}}));
    // The same name in lower case resolves, which shows that the route from the page works and
    // that the capital letter alone caused the rejection above.
    EXPECT_EQ(call_from_page("main", "unlock_state", json::object()),
              (json{{"resolved", {{"has_data", true}, {"state", ""}}}}));
}

const json kInbox = {{"account_id", nullptr}, {"kind", "role"}, {"role", "inbox"}, {"sort", "date"}, {"desc", true}};

// One refused call: key is the argument the error must name and reason the exact text expected for
// it. Both go through invalid_args_text together with the command's name.
struct BadArgs {
    const char* name;
    json args;
    const char* key;
    const char* reason;
};

// Each case has one argument at fault, so the key named in the error is certain.
TEST_F(CommandTableTest, ArgumentsThatDoNotReadAreRefusedNamingTheCommandAndTheKey) {
    desktop_->setup_app();
    // The texts tell three kinds apart: a missing key, a wrong type and a value out of range. Null
    // for id is a wrong type and not a missing key. A port of 70000 is above 65535, the largest
    // u16. 9223372036854775808 is one more than the largest i64, hence the unsigned literal. 1.0
    // is refused as floating point though it is whole. For lists 25000 is the last limit taken, so
    // 25001 fails; for searches it is 1000, so 1001 fails.
    const std::vector<BadArgs> cases = {
        {"remote_configure", {{"enabled", true}, {"port", 70000}, {"lanOnly", true}}, "port",
         "invalid value: integer `70000`, expected u16"},
        {"remote_configure", {{"enabled", true}, {"port", -1}, {"lanOnly", true}}, "port",
         "invalid value: integer `-1`, expected u16"},
        {"remote_configure", {{"enabled", "yes"}, {"port", 8443}, {"lanOnly", true}}, "enabled",
         "invalid type: string \"yes\", expected a boolean"},
        {"open_attachment", {{"id", 1}, {"index", -1}}, "index", "invalid value: integer `-1`, expected u64"},
        {"get_message", {{"id", 1.5}}, "id", "invalid type: floating point `1.5`, expected i64"},
        {"get_message", {{"id", 1.0}}, "id", "invalid type: floating point `1.0`, expected i64"},
        {"get_message", {{"id", 9223372036854775808ULL}}, "id",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"get_message", {{"id", "7"}}, "id", "invalid type: string \"7\", expected i64"},
        {"get_message", json::object(), "id", "command get_message missing required key id"},
        {"get_message", {{"id", nullptr}}, "id", "invalid type: null, expected i64"},
        {"delete_account", {{"id", 7}, {"keepLocal", "no"}}, "keepLocal",
         "invalid type: string \"no\", expected a boolean"},
        {"set_flag", {{"ids", {1, "2"}}, {"flag", "seen"}, {"value", true}}, "ids",
         "invalid type: string \"2\", expected i64"},
        {"file_info", {{"paths", "/tmp/x"}}, "paths", "invalid type: string \"/tmp/x\", expected a sequence"},
        {"stash_put", json::object(), "value", "command stash_put missing required key value"},
        {"list_messages", {{"view", kInbox}, {"offset", -1}, {"limit", 200}}, "offset",
         "invalid value: integer `-1`, expected an integer from 0 to 9223372036854775807"},
        {"list_messages", {{"view", kInbox}, {"offset", 0}, {"limit", -1}}, "limit",
         "invalid value: integer `-1`, expected an integer from 0 to 25000"},
        {"list_messages", {{"view", kInbox}, {"offset", 0}, {"limit", 25001}}, "limit",
         "invalid value: integer `25001`, expected an integer from 0 to 25000"},
        {"list_messages", {{"view", kInbox}, {"offset", 0}, {"limit", 1.5}}, "limit",
         "invalid type: floating point `1.5`, expected i64"},
        {"search_messages", {{"query", "x"}, {"limit", -1}}, "limit",
         "invalid value: integer `-1`, expected an integer from 0 to 1000"},
        {"search_messages", {{"query", "x"}, {"limit", 1001}}, "limit",
         "invalid value: integer `1001`, expected an integer from 0 to 1000"},
        {"unlock_store", json::object(), "code", "command unlock_store missing required key code"},
    };
    for (const BadArgs& c : cases) {
        // The frame around the reason comes from the same function the program's texts use, so
        // what is pinned here is the command, the key and the reason.
        const json expected = error(records::invalid_args_text(c.name, c.key, c.reason));
        EXPECT_EQ(run(c.name, c.args), expected) << c.name << " " << c.args.dump();
    }
    // Absent optional arguments and null ones read alike (deleting an
    // account that does not exist has nothing to do).
    for (const json& args : {json{{"id", 7}}, json{{"id", 7}, {"keepLocal", nullptr}}}) {
        EXPECT_EQ(run("delete_account", args), ok(nullptr)) << args.dump();
    }
}

TEST_F(CommandTableTest, QuitAnswersAtOnceAndEndsTheLoopWithStatusZero) {
    // A start value other than zero: run() returning 0 then shows that quit_app set the status,
    // and not that it was zero all along.
    application_->core()->exit_code = 7;
    std::shared_ptr<Pending> pending;
    // Queued now and run once the loop below is going, so the call arrives on the main thread
    // inside a running loop. Capturing by reference is fine because run() returns before these
    // locals end.
    shell::post_to_main_thread([&] { pending = dispatch("quit_app", json::object()); });
    // Ends the loop itself only if quit_app did not.
    const guint guard = g_timeout_add_seconds(
        30, [](gpointer app) -> gboolean {
            // Status 99 makes the comparison with 0 fail, so a quit_app that does nothing ends in
            // a failed test after 30 seconds and not in a hang.
            static_cast<shell::Application*>(app)->quit(99);
            return G_SOURCE_REMOVE;
        },
        application_.get());
    EXPECT_EQ(application_->run(), 0);
    // The timer is still waiting when quit_app has ended the loop, and it holds a bare pointer to
    // the application, so it must go before the fixture does.
    g_source_remove(guard);
    // Stays null if the loop ended before the queued call ran.
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->answered_at_once);
    EXPECT_EQ(answer_of(*pending), ok(nullptr));
}

}  // namespace
}  // namespace tw::commands
