// The remote command channel over a real store (real keyring, encrypted
// database): each of the 21 commands as a viewer signed in to account A
// sends it, with objects of A, objects of another account B, and arguments
// that do not fit; the names outside the table; the settings a viewer may
// not see or change; and the files a session may attach.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "records/rpc.h"
#include "remote/remote_rpc.h"
#include "service/service_fixture.h"
#include "service/settings_operations.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

class RemoteRpc : public tw::test::TwoAccountsTest {
protected:
    void SetUp() override {
        TwoAccountsTest::SetUp();
        spare_a = add_local_folder(a, "Spare");
        caller = {{a}, {}, "0123456789abcdef"};
    }

    // The placeholders {A} {B} {inboxA} {localA} {localB} {spareA} {msgA}
    // {msgB} of `args` filled in.
    nlohmann::json args_of(std::string text) {
        const std::pair<const char*, std::int64_t> values[] = {
            {"{A}", a},           {"{B}", b},           {"{inboxA}", inbox_a}, {"{localA}", local_a},
            {"{localB}", local_b}, {"{spareA}", spare_a}, {"{msgA}", msg_a},     {"{msgB}", msg_b},
        };
        for (const auto& [name, value] : values)
            text = std::regex_replace(text, std::regex(std::regex_replace(name, std::regex("[{}]"), "\\$&")),
                                      std::to_string(value));
        return nlohmann::json::parse(text);
    }

    // The value's text, or "error: " and the error text.
    std::string run(const std::string& command, const nlohmann::json& args) {
        const RpcOutcome outcome = remote_rpc(state(), caller, command, args);
        if (const auto* text = std::get_if<std::string>(&outcome)) return "error: " + *text;
        return std::get<RpcAnswer>(outcome).value;
    }

    std::int64_t spare_a = 0;
    RemoteCaller caller;
};

const std::string kNA = "error: That is not available";

TEST_F(RemoteRpc, TheTableHoldsExactlyTheTwentyOneCommandsTheRouteAccepts) {
    const std::vector<std::string_view> expected = {
        "get_accounts",   "get_folders",     "create_folder", "rename_folder",    "delete_folder", "list_messages",
        "view_position",  "search_messages", "get_message",   "set_flag",         "move_messages", "move_to_role",
        "compose_prepare", "save_draft",     "send_message",  "discard_draft",    "suggest_contacts", "sync_now",
        "get_sync_status", "get_settings",   "set_setting"};
    const auto names = remote_command_names();
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
    const auto route = records::rpc_commands();
    EXPECT_EQ(std::vector<std::string_view>(route.begin(), route.end()), expected);

    // Byte for byte: no other letter case, no padding, nothing of the
    // desktop's beyond the table.
    for (const char* name : {"Get_accounts", "get_accounts ", "get_accounts\n", "", "save_account", "delete_account",
                             "remote_status", "remote_configure", "get_recovery_key", "stash_take", "not_a_command"})
        EXPECT_EQ(run(name, nlohmann::json::object()), "error: Unknown request") << name;
}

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

TEST_F(RemoteRpc, EveryCommandAnswersWithinTheSessionsAccounts) {
    for (const Case& c : kCases) {
        std::string expected = c.expected;
        expected = std::regex_replace(expected, std::regex("\\{msgA\\}"), std::to_string(msg_a));
        const std::string got = run(c.command, args_of(c.args));
        if (expected.starts_with("error: ") && !expected.ends_with("invalid type"))
            EXPECT_EQ(got, expected) << c.command << " " << c.args;
        else
            EXPECT_NE(got.find(expected), std::string::npos) << c.command << " " << c.args << " answered " << got;
    }
    // What A's viewer saw of B: nothing, and nothing of B changed.
    EXPECT_EQ(run("get_accounts", nullptr).find("b@example.org"), std::string::npos);
    EXPECT_EQ(run("suggest_contacts", {{"q", "example"}}).find("bea@example.org"), std::string::npos);
    EXPECT_EQ(run("get_folders", nullptr).find("\"account_id\":" + std::to_string(b)), std::string::npos);
    EXPECT_EQ(folder_of(msg_b), inbox_b);
}

TEST_F(RemoteRpc, ASessionWithoutAccountsReachesNothing) {
    caller.accounts.clear();
    EXPECT_EQ(run("get_accounts", {}), "[]");
    EXPECT_EQ(run("get_folders", {}), "[]");
    EXPECT_EQ(run("get_message", {{"id", msg_a}}), kNA);
    EXPECT_EQ(run("create_folder", {{"accountId", a}, {"name", "N"}, {"parentId", nullptr}}), kNA);
    EXPECT_NE(run("list_messages", args_of(R"({"view": {"account_id": null, "kind": "role", "role": "inbox"},
                                               "offset": 0, "limit": 9})"))
                  .find("\"total\":0"),
              std::string::npos);
}

TEST_F(RemoteRpc, AViewerReadsAndWritesOnlyItsThreeSettings) {
    for (const auto& [key, value] : {std::pair{"layout", "side"}, {"remote_enabled", "1"}, {"remote_port", "47901"},
                                     {"block_remote", "1"}, {"index_attachments", "0"}, {"remote_senders", "[]"}})
        store::db::execute(db(), "INSERT INTO settings(key, value) VALUES(?1, ?2)", {key, value});
    EXPECT_EQ(run("get_settings", {}), R"({"block_remote":"1","index_attachments":"0","remote_senders":"[]"})");

    EXPECT_EQ(run("set_setting", {{"key", "remote_senders"}, {"value", "[\"ann@example.org\"]"}}), "null");
    EXPECT_EQ(run("set_setting", {{"key", "remote_port"}, {"value", "80"}}), "error: That setting cannot be changed");
    EXPECT_EQ(run("set_setting", {{"key", "block_remote"}, {"value", std::string(100001, 'x')}}),
              "error: That setting cannot be changed");
    const auto stored = service::get_settings(state(), std::nullopt);
    EXPECT_EQ(stored.at("remote_senders"), "[\"ann@example.org\"]");
    EXPECT_EQ(stored.at("remote_port"), "47901");
    EXPECT_EQ(stored.at("block_remote"), "1");
}

TEST_F(RemoteRpc, SyncNowWakesOnlyTheSessionsAccounts) {
    EXPECT_EQ(run("sync_now", {1, 2}), "null");
    // No worker runs here: the wake-ups go nowhere, and nothing else moves.
    EXPECT_TRUE(event_names().empty());
    statuses().put(a, sync::sync_status_object(a, "idle", ""));
    statuses().put(b, sync::sync_status_object(b, "error", "Sign-in failed"));
    const std::string status = run("get_sync_status", {});
    EXPECT_NE(status.find("\"account_id\":" + std::to_string(a)), std::string::npos) << status;
    EXPECT_EQ(status.find("Sign-in failed"), std::string::npos) << status;
}

// The files of a draft: each must resolve to one the session was given.
class SessionAttachments : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tw-rpc-attach-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "staging/remote/aaaa");
        fs::create_directories(dir / "staging/remote/bbbb");
        for (const char* file : {"staging/remote/aaaa/mine.pdf", "staging/remote/bbbb/theirs.pdf", "gone.txt"})
            std::ofstream(dir / file) << "bytes";
        fs::create_symlink(dir / "staging/remote/aaaa/mine.pdf", dir / "link.pdf");
        attachable = {fs::canonical(dir / "staging/remote/aaaa/mine.pdf"), fs::canonical(dir / "gone.txt")};
        fs::remove(dir / "gone.txt");
    }
    void TearDown() override { fs::remove_all(dir); }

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

    records::DraftInput none;
    EXPECT_NO_THROW(check_session_attachments(none, {}));
}

}  // namespace
}  // namespace tw::remote
