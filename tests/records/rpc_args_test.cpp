// The argument records of remote calls, read from the call's body, and the
// page command's argument wrapper.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/command_args.h"
#include "records/rpc.h"
#include "records/read_errors.h"

namespace tw::records {
namespace {

using nlohmann::json;
using test::error_of;

struct BodyCase {
    std::string command;
    std::string body;
    std::string error;  // "<read>" when the body reads
};

TEST(RpcArgs, BodiesReadOrFailWithTheirText) {
    const std::string cut_off = R"({"folderId":)";
    std::vector<BodyCase> cases = {
        {"get_folders", "", "<read>"},
        {"get_accounts", "null", "<read>"},
        {"get_settings", R"({"anything":[1,2]})", "<read>"},
        {"sync_now", cut_off, "Unexpected request"},
        {"delete_folder", cut_off, "Unexpected request"},
        {"delete_folder", "", "Unexpected request: missing field `folderId`"},
        {"delete_folder", " ", "Unexpected request"},
        {"get_message", "[]", "Unexpected request: invalid length 0, expected struct Id with 1 element"},
        {"get_message", "null", "Unexpected request: invalid type: null, expected struct Id"},
        {"view_position", "{}", "Unexpected request: missing field `view`"},
        {"view_position", R"({"view":{"kind":"role"}})", "<read>"},
        {"list_messages", R"({"view":{"kind":"role"},"offset":0})", "Unexpected request: missing field `limit`"},
        {"list_messages", R"([{"kind":"role"},0])",
         "Unexpected request: invalid length 2, expected struct ListMessages with 3 elements"},
        {"list_messages", R"({"view":{"kind":"role"},"offset":0.5,"limit":1})",
         "Unexpected request: invalid type: floating point `0.5`, expected i64"},
        {"create_folder", R"({"accountId":1,"name":"A","local":null})",
         "Unexpected request: invalid type: null, expected a boolean"},
        {"create_folder", R"({"account_id":1,"name":"A"})", "Unexpected request: missing field `accountId`"},
        {"create_folder", R"([1,"A",null])", "<read>"},
        {"create_folder", R"([1,"A"])", "Unexpected request: invalid length 2, expected struct CreateFolder with 4 elements"},
        {"set_flag", R"({"ids":[],"flag":"seen","value":true})", "<read>"},
        {"move_to_role", R"({"ids":[1.5],"role":"trash"})",
         "Unexpected request: invalid type: floating point `1.5`, expected i64"},
        {"search_messages", "42", "Unexpected request: invalid type: integer `42`, expected struct Search"},
        {"compose_prepare", R"({"mode":"new"})", "<read>"},
        {"compose_prepare", R"(["new",null,null])",
         "Unexpected request: invalid length 3, expected struct ComposePrepare with 4 elements"},
        {"save_draft", R"({"draft":{"account_id":1}})", "Unexpected request: missing field `to`"},
        {"suggest_contacts", R"({"Q":"a"})", "Unexpected request: missing field `q`"},
        {"rename_folder", R"({"folderId":1,"name":"B","folder_id":2})", "<read>"},
        {"set_setting", R"(["k","v"])", "<read>"},
        {"discard_draft", R"({"id":-9223372036854775808})", "<read>"},
        {"move_messages", R"({"ids":[1],"folderId":9223372036854775808})",
         "Unexpected request: invalid value: integer `9223372036854775808`, expected i64"},
        {"unlock", "{}", "Unknown request"},
        {"Get_accounts", "", "Unknown request"},
    };
    for (const BodyCase& c : cases) {
        EXPECT_EQ(error_of([&] { (void)read_rpc_args(c.command, c.body); }), c.error) << c.command << " " << c.body;
    }
}

TEST(RpcArgs, RecordsCarryTheirValues) {
    RpcArgs created = read_rpc_args("create_folder", R"({"accountId":4,"name":"Box"})");
    EXPECT_EQ(std::get<CreateFolder>(created), (CreateFolder{4, "Box", std::nullopt, false}));

    RpcArgs only_mode = read_rpc_args("compose_prepare", R"({"mode":"reply_all"})");
    RpcArgs with_nulls = read_rpc_args("compose_prepare", R"({"mode":"reply_all","id":null,"accountId":null,"to":null})");
    EXPECT_EQ(only_mode, with_nulls);

    RpcArgs flags = read_rpc_args("set_flag", R"({"ids":[3,-4],"flag":"flagged","value":false})");
    EXPECT_EQ(std::get<SetFlag>(flags), (SetFlag{{3, -4}, "flagged", false}));

    RpcArgs position = read_rpc_args("view_position", R"([{"kind":"starred"},12,"subject","Re"])");
    EXPECT_EQ(std::get<ViewPosition>(position).prefix, std::optional<std::string>("Re"));

    EXPECT_TRUE(std::holds_alternative<std::monostate>(read_rpc_args("get_sync_status", "")));
    EXPECT_EQ(std::get<Draft>(read_rpc_args("send_message", R"({"draft":[1,"a","","","s","",[],null,null,null,5]})"))
                  .draft.draft_id,
              std::optional<std::int64_t>(5));
}

TEST(RpcArgs, ListsTheTwentyOneCommands) {
    auto commands = rpc_commands();
    ASSERT_EQ(commands.size(), 21u);
    EXPECT_EQ(commands.front(), "get_accounts");
    EXPECT_EQ(commands.back(), "set_setting");
    for (std::string_view command : commands) {
        EXPECT_NE(error_of([&] { (void)read_rpc_args(command, "{"); }), "Unknown request") << command;
    }
}

TEST(CommandArgs, RequiredAndOptionalArguments) {
    json args = {{"folderId", 7}, {"keepLocal", nullptr}, {"name", 5}};
    EXPECT_EQ(read_command_arg<std::int64_t>(args, "delete_folder", "folderId"), 7);
    EXPECT_EQ(read_command_arg<std::optional<bool>>(args, "remove_account", "keepLocal"), std::nullopt);
    EXPECT_EQ(read_command_arg<std::optional<bool>>(args, "remove_account", "lanOnly"), std::nullopt);
    EXPECT_EQ(read_command_arg<std::optional<std::int64_t>>(json("not an object"), "c", "id"), std::nullopt);

    struct Case {
        json args;
        std::string key;
        std::string error;
    };
    std::vector<Case> cases = {
        {args, "accountId", "invalid args `accountId` for command `c`: command c missing required key accountId"},
        {json::array(), "folderId", "invalid args `folderId` for command `c`: command c missing required key folderId"},
        {args, "name", "invalid args `name` for command `c`: invalid type: integer `5`, expected a string"},
        {json{{"FolderId", 7}}, "folderId",
         "invalid args `folderId` for command `c`: command c missing required key folderId"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { (void)read_command_arg<std::string>(c.args, "c", c.key); }), c.error) << c.key;
    }
    EXPECT_EQ(bytes_payload_text("save_draft", "draft"),
              "invalid args `draft` for command `save_draft`: command save_draft expected a value for key draft but "
              "the IPC call used a bytes payload");
}

}  // namespace
}  // namespace tw::records
