// The remote command channel over a real store (real keyring, encrypted
// database): each of the 21 commands as a viewer signed in to account A
// sends it, with objects of A, objects of another account B, and arguments
// that do not fit; the names outside the table; the settings a viewer may
// not see or change; and the files a session may attach.
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/worker_pool.h"
#include "records/rpc.h"
#include "remote/remote_rpc.h"
#include "remote/rpc_route.h"
#include "service/message_reading.h"
#include "service/service_fixture.h"
#include "service/settings_operations.h"
#include "sync/thread_watch.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

// Runs remote_rpc directly, then through handle_rpc, the route in front of it, on a store that
// holds accounts A and B. RemoteRpc turns a command and its JSON arguments into one string, so
// that answers and refusals compare alike; RpcRoute adds a fake session table and a worker pool
// and compares whole replies. SetUp has to run first, because args_of and run read the ids and the
// caller it fills in. SessionAttachments stands apart from the store and checks attachment paths
// against files in a temporary directory.
class RemoteRpc : public tw::test::TwoAccountsTest {
protected:
    // The base fixture goes first, because both the spare folder and the caller are built from
    // account A's id.
    void SetUp() override {
        TwoAccountsTest::SetUp();
        spare_a = add_local_folder(a, "Spare");
        // A session for account A alone, with no files it may attach and a fixed session id. Tests
        // that need a different session change this value or build their own.
        caller = {{a}, {}, "0123456789abcdef"};
    }

    // The placeholders {A} {B} {inboxA} {localA} {localB} {spareA} {msgA}
    // {msgB} of `args` filled in.
    nlohmann::json args_of(std::string text) {
        const std::pair<const char*, std::int64_t> values[] = {
            {"{A}", a},           {"{B}", b},           {"{inboxA}", inbox_a}, {"{localA}", local_a},
            {"{localB}", local_b}, {"{spareA}", spare_a}, {"{msgA}", msg_a},     {"{msgB}", msg_b},
        };
        // A brace is a quantifier in the regex grammar, so the inner replace puts a backslash
        // before each one: {msgA} becomes \{msgA\} and matches the literal text. The values put in
        // are plain digits, so a later pass finds no placeholder in them.
        for (const auto& [name, value] : values)
            text = std::regex_replace(text, std::regex(std::regex_replace(name, std::regex("[{}]"), "\\$&")),
                                      std::to_string(value));
        // A placeholder inside quotes stays a JSON string, which is how the table asks for an id
        // of the wrong type: with local_a at 7, "{localA}" turns into "7" and not 7. Text that is
        // not JSON throws here and fails the test.
        return nlohmann::json::parse(text);
    }

    // The value's text, or "error: " and the error text.
    std::string run(const std::string& command, const nlohmann::json& args) {
        // The outcome holds either a plain string, the error text, or an RpcAnswer with the value
        // as JSON text. The prefix keeps the two apart: a command that succeeds with nothing to
        // say reads "null", a refused one "error: ...".
        const RpcOutcome outcome = remote_rpc(state(), caller, command, args);
        if (const auto* text = std::get_if<std::string>(&outcome)) return "error: " + *text;
        return std::get<RpcAnswer>(outcome).value;
    }

    // A local folder that is there to be deleted by the table, so that local_a still exists for
    // the later rows that move messages into it.
    std::int64_t spare_a = 0;
    RemoteCaller caller;
};

// The answer for another account's objects. An unknown folder id gets it too: rename_folder
// answers the same for 999999 as for B's folder, so a viewer cannot tell which ids exist. This
// must stay above kCases, which stores kNA.c_str() while globals are initialised; within one
// source file that happens in order of definition.
const std::string kNA = "error: That is not available";

TEST_F(RemoteRpc, TheTableHoldsExactlyTheTwentyOneCommandsTheRouteAccepts) {
    const std::vector<std::string_view> expected = {
        "get_accounts",   "get_folders",     "create_folder", "rename_folder",    "delete_folder", "list_messages",
        "view_position",  "search_messages", "get_message",   "set_flag",         "move_messages", "move_to_role",
        "compose_prepare", "save_draft",     "send_message",  "discard_draft",    "suggest_contacts", "sync_now",
        "get_sync_status", "get_settings",   "set_setting"};
    // The vectors compare element by element, so the order of the table counts as well as its
    // content.
    const auto names = remote_command_names();
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
    // The route has its own list of names, and a command added to only one of the two lists fails
    // here.
    const auto route = records::rpc_commands();
    EXPECT_EQ(std::vector<std::string_view>(route.begin(), route.end()), expected);

    // Byte for byte: no other letter case, no padding, nothing of the
    // desktop's beyond the table.
    for (const char* name : {"Get_accounts", "get_accounts ", "get_accounts\n", "", "save_account", "delete_account",
                             "remote_status", "remote_configure", "get_recovery_key", "stash_take", "not_a_command"})
        EXPECT_EQ(run(name, nlohmann::json::object()), "error: Unknown request") << name;
}

// One row of the table. args is a template for args_of and becomes JSON only once its placeholders
// are filled in.
struct Case {
    const char* command;
    const char* args;
    const char* expected;  // "error: …" exactly, else text the value holds
};

// Each row runs in order on the same store, as viewer A.
const Case kCases[] = {
    {"get_accounts", "[1, 2]", "\"email\":\"a@example.org\""},
    {"get_folders", "null", "\"name\":\"Spare\""},
    {"create_folder", R"({"accountId": {A}, "name": "New", "parentId": null, "local": true})", "\"name\":\"New\""},
    {"create_folder", R"({"accountId": {B}, "name": "New", "parentId": null, "local": true})", kNA.c_str()},
    {"create_folder", R"({"accountId": {A}, "name": "Sub", "parentId": {localB}, "local": true})", kNA.c_str()},
    {"create_folder", R"({"name": "New"})", "error: Unexpected request: missing field `accountId`"},
    {"rename_folder", R"({"folderId": {localA}, "name": "Renamed"})", "null"},
    {"rename_folder", R"({"folderId": {localB}, "name": "Mine"})", kNA.c_str()},
    {"rename_folder", R"({"folderId": 999999, "name": "Mine"})", kNA.c_str()},
    {"rename_folder", R"({"folderId": "{localA}", "name": "Mine"})", "error: Unexpected request: invalid type"},
    {"delete_folder", R"({"folderId": {localB}})", kNA.c_str()},
    {"delete_folder", R"({"folderId": {spareA}})", "null"},
    {"list_messages", R"({"view": {"account_id": {A}, "kind": "role", "role": "inbox"}, "offset": 0, "limit": 50})",
     "\"subject\":\"alpha\""},
    {"list_messages", R"({"view": {"account_id": {B}, "kind": "role", "role": "inbox"}, "offset": 0, "limit": 50})",
     kNA.c_str()},
    {"list_messages", "{}", "error: Unexpected request: missing field `view`"},
    {"view_position", R"({"view": {"account_id": null, "kind": "role", "role": "inbox"}, "id": {msgB}})", "null"},
    {"view_position", R"({"view": {"account_id": {A}, "kind": "role", "role": "inbox"}, "id": {msgA}})", "[0,{msgA}]"},
    {"view_position", R"({"view": {"account_id": {B}, "kind": "role", "role": "inbox"}, "id": {msgB}})", kNA.c_str()},
    {"search_messages", R"({"query": "hello", "limit": 10})", "\"total\":1,"},
    {"search_messages", R"({"query": "hello"})", "error: Unexpected request: missing field `limit`"},
    {"get_message", R"({"id": {msgA}})", "\"subject\":\"alpha\""},
    {"get_message", R"({"id": {msgB}})", kNA.c_str()},
    {"get_message", R"({"id": "{msgA}"})", "error: Unexpected request: invalid type"},
    {"set_flag", R"({"ids": [{msgA}], "flag": "flagged", "value": true})", "null"},
    {"set_flag", R"({"ids": [{msgA}, {msgB}], "flag": "flagged", "value": true})", kNA.c_str()},
    {"set_flag", R"({"ids": [{msgA}], "flag": "flagged", "value": "yes"})", "error: Unexpected request: invalid type"},
    {"move_messages", R"({"ids": [{msgA}], "folderId": {localB}})", kNA.c_str()},
    {"move_messages", R"({"ids": [{msgB}], "folderId": {localA}})", kNA.c_str()},
    {"move_to_role", R"({"ids": [{msgB}], "role": "trash"})", kNA.c_str()},
    {"compose_prepare", R"({"mode": "reply", "id": {msgB}})", kNA.c_str()},
    {"compose_prepare", R"({"mode": "new", "accountId": {B}})", kNA.c_str()},
    {"compose_prepare", R"({"mode": "reply", "id": {msgA}})", "\"subject\":\"Re: alpha\""},
    {"compose_prepare", R"({"id": {msgA}})", "error: Unexpected request: missing field `mode`"},
    {"save_draft", R"({"draft": {"account_id": {B}, "to": "x@example.org", "cc": "", "bcc": "", "subject": "s",
       "html": "", "attachments": []}})",
     kNA.c_str()},
    {"save_draft", R"({"draft": {"account_id": {A}, "to": "x@example.org", "cc": "", "bcc": "", "subject": "s",
       "html": "", "attachments": [], "reply_to_id": {msgB}}})",
     kNA.c_str()},
    {"send_message", R"({"draft": {"account_id": {A}, "to": "x@example.org", "cc": "", "bcc": "", "subject": "s",
       "html": "", "attachments": [], "draft_id": {msgB}}})",
     kNA.c_str()},
    {"send_message", R"({"draft": {"account_id": {B}, "to": "x@example.org", "cc": "", "bcc": "", "subject": "s",
       "html": "", "attachments": []}})",
     kNA.c_str()},
    {"send_message", R"({"draft": null})", "error: Unexpected request: invalid type"},
    {"discard_draft", R"({"id": {msgB}})", kNA.c_str()},
    {"discard_draft", R"({"id": {msgA}})", "error: That message is not a draft"},
    {"suggest_contacts", R"({"q": "example"})", "ann@example.org"},
    {"suggest_contacts", R"({"query": "example"})", "error: Unexpected request: missing field `q`"},
    {"sync_now", "\"anything\"", "null"},
    {"get_sync_status", "{}", "[]"},
    {"get_settings", "{}", "{}"},
    {"set_setting", R"({"key": "block_remote", "value": "1"})", "null"},
    {"set_setting", R"({"key": "layout", "value": "side"})", "error: That setting cannot be changed"},
    {"set_setting", R"({"key": "archive_local_{A}", "value": "{localA}"})", "error: That setting cannot be changed"},
    {"set_setting", R"({"key": "remote_enabled", "value": "1"})", "error: That setting cannot be changed"},
    {"set_setting", R"({"key": "block_remote"})", "error: Unexpected request: missing field `value`"},
    {"move_to_role", R"({"ids": [{msgA}], "role": "trash"})", "null"},
};

// Rows depend on those before them. get_settings has to answer {} before set_setting stores
// block_remote, and msgA goes to the trash in the last row because list_messages and view_position
// expect it in the inbox. Put a new row that changes the store after the rows that read what it
// changes.
TEST_F(RemoteRpc, EveryCommandAnswersWithinTheSessionsAccounts) {
    for (const Case& c : kCases) {
        std::string expected = c.expected;
        // Only {msgA} occurs in an expected text: with msg_a at 5, "[0,{msgA}]" becomes "[0,5]",
        // position 0 and the message's id.
        expected = std::regex_replace(expected, std::regex("\\{msgA\\}"), std::to_string(msg_a));
        const std::string got = run(c.command, args_of(c.args));
        // Most errors must match in full, so extra detail in a refusal fails the row. Errors that
        // end in "invalid type" may go on after those words, so they are searched for within the
        // answer, as the successful values are.
        if (expected.starts_with("error: ") && !expected.ends_with("invalid type"))
            EXPECT_EQ(got, expected) << c.command << " " << c.args;
        else
            EXPECT_NE(got.find(expected), std::string::npos) << c.command << " " << c.args << " answered " << got;
    }
    // What A's viewer saw of B: nothing, and nothing of B changed.
    EXPECT_EQ(run("get_accounts", nullptr).find("b@example.org"), std::string::npos);
    // The query "example" is part of Bea's address as well as Ann's, so only the limit to the
    // session's accounts can keep Bea out of the answer.
    EXPECT_EQ(run("suggest_contacts", {{"q", "example"}}).find("bea@example.org"), std::string::npos);
    EXPECT_EQ(run("get_folders", nullptr).find("\"account_id\":" + std::to_string(b)), std::string::npos);
    // Several rows named msg_b in a move, a flag change or a discard. It must still lie where the
    // fixture put it, which shows that the refusals came before any move.
    EXPECT_EQ(folder_of(msg_b), inbox_b);
}

// An empty account list means no account and must not be read as "no restriction". Lists come back
// empty, while a request that names an object or an account is refused, even for A's own.
TEST_F(RemoteRpc, ASessionWithoutAccountsReachesNothing) {
    caller.accounts.clear();
    EXPECT_EQ(run("get_accounts", {}), "[]");
    EXPECT_EQ(run("get_folders", {}), "[]");
    EXPECT_EQ(run("get_message", {{"id", msg_a}}), kNA);
    EXPECT_EQ(run("create_folder", {{"accountId", a}, {"name", "N"}, {"parentId", nullptr}}), kNA);
    // A null account_id asks for the inbox across the session's accounts. It names no account that
    // could be refused, so the answer is a page with a total of 0 and not an error.
    EXPECT_NE(run("list_messages", args_of(R"({"view": {"account_id": null, "kind": "role", "role": "inbox"},
                                               "offset": 0, "limit": 9})"))
                  .find("\"total\":0"),
              std::string::npos);
}

TEST_F(RemoteRpc, AViewerReadsAndWritesOnlyItsThreeSettings) {
    // Written straight into the table, because set_setting refuses layout, remote_enabled and
    // remote_port. The store then holds three keys a viewer may see and three it may not.
    for (const auto& [key, value] : {std::pair{"layout", "side"}, {"remote_enabled", "1"}, {"remote_port", "47901"},
                                     {"block_remote", "1"}, {"index_attachments", "0"}, {"remote_senders", "[]"}})
        store::db::execute(db(), "INSERT INTO settings(key, value) VALUES(?1, ?2)", {key, value});
    // The whole text is compared, so a fourth key that slipped through would fail the test, not
    // just the three hidden ones.
    EXPECT_EQ(run("get_settings", {}), R"({"block_remote":"1","index_attachments":"0","remote_senders":"[]"})");

    EXPECT_EQ(run("set_setting", {{"key", "remote_senders"}, {"value", "[\"ann@example.org\"]"}}), "null");
    EXPECT_EQ(run("set_setting", {{"key", "remote_port"}, {"value", "80"}}), "error: That setting cannot be changed");
    // The key is one a viewer may change, but a value of 100001 characters is refused with the
    // same text as a forbidden key.
    EXPECT_EQ(run("set_setting", {{"key", "block_remote"}, {"value", std::string(100001, 'x')}}),
              "error: That setting cannot be changed");
    // Read through the service and not the remote command, which would leave out remote_port. The
    // refused writes must have left 47901 and "1" in place, while the accepted one shows the new
    // sender list.
    const auto stored = service::get_settings(state(), std::nullopt);
    EXPECT_EQ(stored.at("remote_senders"), "[\"ann@example.org\"]");
    EXPECT_EQ(stored.at("remote_port"), "47901");
    EXPECT_EQ(stored.at("block_remote"), "1");
}

TEST_F(RemoteRpc, SyncNowWakesOnlyTheSessionsAccounts) {
    // The array fits no parameter of sync_now. The command takes no arguments and answers as
    // usual, as it does for the string in the table.
    EXPECT_EQ(run("sync_now", {1, 2}), "null");
    // No worker runs here: the wake-ups go nowhere, and nothing else moves.
    EXPECT_TRUE(event_names().empty());
    // Both accounts get a status, B's with a text that is easy to search for, so the answer below
    // has something to leak if it were not limited to A.
    statuses().put(a, sync::sync_status_object(a, "idle", ""));
    statuses().put(b, sync::sync_status_object(b, "error", "Sign-in failed"));
    const std::string status = run("get_sync_status", {});
    EXPECT_NE(status.find("\"account_id\":" + std::to_string(a)), std::string::npos) << status;
    EXPECT_EQ(status.find("Sign-in failed"), std::string::npos) << status;
}

// While the connection is busy, a newer search of the same session makes its
// older one give up unrun; another session's search is left alone, as is
// each desktop window's.
TEST_F(RemoteRpc, ANewerSearchOfTheSameSessionReplacesOnlyItsOwn) {
    const auto search = [this](const char* session) {
        // Only the session id differs between the callers. The task takes a copy, because this
        // lambda returns while the search is still running.
        const RemoteCaller of_session{{a}, {}, session};
        return std::async(std::launch::async,
                          [this, of_session] { return remote_rpc(state(), of_session, "search_messages",
                                                                 nlohmann::json{{"query", "alpha"}, {"limit", 10}}); });
    };
    const auto answered = [](std::future<RpcOutcome>& outcome) {
        RpcOutcome value = outcome.get();
        if (const auto* text = std::get_if<std::string>(&value)) return "error: " + *text;
        return std::string("answered");
    };
    // Declared outside the block that holds the lock. A future from std::async waits for its task
    // when destroyed, so if an ASSERT returns early the lock has to be released first; otherwise
    // the wait would be for searches that are themselves waiting for the connection.
    std::future<RpcOutcome> older, newer, other;
    {
        // With the connection held here no search can run, so all three queue up and the outcome
        // does not depend on how fast the threads are.
        auto busy = state().db.lock();
        older = search("session-one");
        other = search("session-two");
        // Both first searches must be registered before the newer one starts. Without this wait
        // the threads could register in either order, and the wrong search of session-one might be
        // the one replaced.
        ASSERT_TRUE(tw::test::eventually([&] {
            return state().searches.held("remote:session-one") == 1 && state().searches.held("remote:session-two") == 1;
        }));
        newer = search("session-one");
        // A count of 2 means that the older and the newer search are both waiting. Only then does
        // the block end and free the connection, so the older one finds itself replaced before it
        // has run.
        ASSERT_TRUE(tw::test::eventually([&] { return state().searches.held("remote:session-one") == 2; }));
    }
    EXPECT_EQ(answered(older), std::string("error: ") + service::kSearchReplacedText);
    EXPECT_EQ(answered(newer), "answered");
    EXPECT_EQ(answered(other), "answered");
}

// The files of a draft: each must resolve to one the session was given.
class SessionAttachments : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory; the remove_all after it clears what an earlier run with the same id left
        // behind.
        dir = fs::temp_directory_path() / ("tw-rpc-attach-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "staging/remote/aaaa");
        fs::create_directories(dir / "staging/remote/bbbb");
        for (const char* file : {"staging/remote/aaaa/mine.pdf", "staging/remote/bbbb/theirs.pdf", "gone.txt"})
            std::ofstream(dir / file) << "bytes";
        fs::create_symlink(dir / "staging/remote/aaaa/mine.pdf", dir / "link.pdf");
        // fs::canonical fails on a path that does not exist, so gone.txt has to be there when the
        // set is built and is removed only afterwards. That gives a file the session was given but
        // that can no longer be resolved.
        attachable = {fs::canonical(dir / "staging/remote/aaaa/mine.pdf"), fs::canonical(dir / "gone.txt")};
        fs::remove(dir / "gone.txt");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Checks a draft with one attachment at `path`. The attachment's name is report.pdf whatever
    // the path, which shows that the refusal quotes the name and does not reveal the path.
    std::string check(const std::string& path) {
        records::DraftInput draft;
        draft.attachments = {{path, "report.pdf", 5}};
        try {
            check_session_attachments(draft, attachable);
            return "ok";
        } catch (const Error& error) {
            return error.message();
        }
    }

    fs::path dir;
    AttachableSet attachable;
};

// Being in the set after resolution is needed but not enough. link.pdf passes because its target
// was given, yet the path with ".." is refused although it leads to that same file.
TEST_F(SessionAttachments, OnlyFilesGivenToThisSessionPass) {
    const std::string refused = "report.pdf can no longer be attached. Remove it and attach it again.";
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "staging/remote/aaaa/mine.pdf").string(), "ok"},
        {(dir / "staging/remote/aaaa/../aaaa/mine.pdf").string(), refused},  // no page needs ".."
        {(dir / "link.pdf").string(), "ok"},  // resolves to a given file
        {(dir / "staging/remote/bbbb/theirs.pdf").string(), refused},  // another session's upload
        {(dir / "gone.txt").string(), refused},                          // given, then removed
        {"staging/remote/aaaa/mine.pdf", refused},                        // not absolute
        {(dir / "staging/remote/aaaa").string(), refused},               // a folder
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(check(path), expected) << path;

    // A draft without attachments passes even against an empty set, so a session that was never
    // given a file can still save and send.
    records::DraftInput none;
    EXPECT_NO_THROW(check_session_attachments(none, {}));
}

}  // namespace
}  // namespace tw::remote

namespace tw::remote {
namespace {

// The session table as the route asks it: one live token for viewer A;
// what the route adds to the session is kept.
class OneSession final : public CommandSessions {
public:
    explicit OneSession(RemoteCaller caller) : caller_(std::move(caller)) {}

    // Returns a copy made under the lock, so a command works on the session as it was when asked.
    // An unknown token gives nullopt, which the route turns into a 401 reply.
    std::optional<RemoteCaller> command_caller(std::string_view token) override {
        std::lock_guard lock(mutex_);
        if (token != kToken) return std::nullopt;
        return caller_;
    }
    // New files join those the session already has. An unknown token is ignored without an error.
    void add_attachable(std::string_view token, const std::vector<fs::path>& paths) override {
        std::lock_guard lock(mutex_);
        if (token == kToken) caller_.attachable.insert(paths.begin(), paths.end());
    }
    AttachableSet attachable() {
        std::lock_guard lock(mutex_);
        return caller_.attachable;
    }

    static constexpr std::string_view kToken = "live-token";

private:
    // Guards caller_, which the route may use from a pool thread while the test thread reads
    // attachable().
    std::mutex mutex_;
    RemoteCaller caller_;
};

class RpcRoute : public RemoteRpc {
protected:
    void SetUp() override {
        RemoteRpc::SetUp();
        // OneSession keeps its own copy of the caller. Files the route adds later appear in
        // sessions->attachable() and not in this fixture's caller.
        sessions = std::make_shared<OneSession>(caller);
    }

    // The route's reply to `command` with `body` and `token`, once the
    // Responder has answered.
    Reply ask(const std::string& command, const std::string& body,
              std::optional<std::string> token = std::string(OneSession::kToken), const BlockingPool* on = nullptr) {
        Request request;
        request.route = Route::rpc;
        request.command = command;
        request.body = body;
        request.token = std::move(token);
        // Shared because std::promise can only be moved, while the responder's callback may be
        // copied. The promise takes one value; a second answer would throw.
        auto answered = std::make_shared<std::promise<Reply>>();
        auto reply = answered->get_future();
        handle_rpc(state_ptr(), sessions, on ? *on : pool, std::move(request),
                   Responder([answered](Reply r) { answered->set_value(std::move(r)); }));
        // Blocks until the reply is there. `answered` keeps the promise alive in this scope, so a
        // request that is never answered hangs the test here and does not end in a broken promise.
        return reply.get();
    }

    std::shared_ptr<state::AppState> state_ptr() {
        state();
        return state_;
    }

    static std::string summary(const Reply& reply) { return std::to_string(reply.status) + " " + reply.body; }

    std::shared_ptr<OneSession> sessions;
    WorkerPool workers{2, "tg-rpc-test"};
    // Hands each piece of work to `workers`, so that member is declared first and outlives this
    // one.
    BlockingPool pool = [this](std::function<void()> work) { workers.post(std::move(work)); };
};

// The first rows show the order of the checks: an unknown command without a token answers 404, not
// 401, so the name is looked at before the token. Errors from the command itself, such as a
// missing field or an unknown message, come back as 400 with the command's own text.
TEST_F(RpcRoute, TheRouteAnswersEachRefusalWithItsStatusAndText) {
    const struct {
        const char* command;
        const char* body;
        std::optional<std::string> token;
        std::string expected;
    } cases[] = {
        {"not_a_command", "", std::nullopt, R"(404 {"error":"Unknown request"})"},
        {"get_accounts", "", std::nullopt, R"(401 {"error":"signed-out"})"},
        {"get_accounts", "", "stale-token", R"(401 {"error":"signed-out"})"},
        {"get_accounts", "{nope", std::string(OneSession::kToken), R"(400 {"error":"Unexpected request"})"},
        {"get_message", R"({"id": 999999})", std::string(OneSession::kToken),
         R"(400 {"error":"That message is no longer available"})"},
        {"list_messages", "", std::string(OneSession::kToken),
         R"(400 {"error":"Unexpected request: missing field `view`"})"},
        {"sync_now", "", std::string(OneSession::kToken), "200 null"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(ask(c.command, c.body, c.token)), c.expected) << c.command;

    const Reply accounts = ask("get_accounts", "");  // an empty body is {}
    EXPECT_EQ(accounts.status, 200u);
    EXPECT_EQ(accounts.content_type, "application/json");
    // One entry, though the store holds two accounts: the route passes on the session's accounts
    // and not the whole list.
    EXPECT_EQ(nlohmann::json::parse(accounts.body).size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(accounts.body)[0]["id"], a);
}

// In both cases the command never runs, yet ask returns only if a reply is sent. The first pool
// destroys the work unrun, and the responder with it, which must still produce the 500.
TEST_F(RpcRoute, WorkThatNeverRunsAnswersTheHostHitAProblem) {
    const BlockingPool dropping = [](std::function<void()>) {};  // a pool shutting down
    EXPECT_EQ(summary(ask("get_accounts", "", std::string(OneSession::kToken), &dropping)),
              R"(500 {"error":"The Host hit a problem"})");
    // This exception is thrown while the work is being handed over. It has to be caught inside
    // handle_rpc and turned into a reply, or it would leave ask and fail the test.
    const BlockingPool refusing = [](std::function<void()>) { throw std::runtime_error("pool stopped"); };
    EXPECT_EQ(summary(ask("get_accounts", "", std::string(OneSession::kToken), &refusing)),
              R"(500 {"error":"The Host hit a problem"})");
}

// A forward's attachment is staged for the session that prepared it, which
// may then attach it; another session may not.
TEST_F(RpcRoute, APreparedDraftsAttachmentsBecomeTheSessions) {
    const std::string raw =
        "From: Ann <ann@example.org>\r\nTo: a@example.org\r\nSubject: report\r\nMessage-ID: <report@example.org>\r\n"
        "Date: Mon, 7 Oct 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
        "--b1\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n"
        "\r\nthe notes\r\n--b1--\r\n";
    const std::int64_t report = store_local(a, inbox_a, raw);
    const Reply prepared = ask("compose_prepare", R"({"mode": "forward", "id": )" + std::to_string(report) + "}");
    ASSERT_EQ(prepared.status, 200u) << prepared.body;
    const auto draft = nlohmann::json::parse(prepared.body);
    ASSERT_EQ(draft["attachments"].size(), 1u);
    const fs::path staged = draft["attachments"][0]["path"].get<std::string>();
    // The set must hold the staged file and nothing else, in canonical form, since that is the
    // form the attachment check compares.
    EXPECT_EQ(sessions->attachable(), AttachableSet{fs::canonical(staged)});

    caller.attachable.clear();  // a session that was not given the file
    // The draft belongs to account A, which this caller may use, so the refusal can only come from
    // the attachment. It names notes.txt, the file name taken from the message.
    const RpcOutcome other = remote_rpc(state(), caller, "save_draft", {{"draft", draft}});
    EXPECT_EQ(std::get<std::string>(other), "notes.txt can no longer be attached. Remove it and attach it again.");
}

}  // namespace
}  // namespace tw::remote
