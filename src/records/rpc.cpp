#include "records/rpc.h"

#include <array>

#include "records/codec.h"

namespace tw::records {
namespace {

using Reader = RpcArgs (*)(const nlohmann::json&);

template <class R>
RpcArgs read_as(const nlohmann::json& body) {
    return read_value<R>(body);
}

struct RpcCommand {
    std::string_view name;
    Reader reader;  // null: the command takes no arguments
};

constexpr std::array<RpcCommand, 21> kCommands{{
    {"get_accounts", nullptr},
    {"get_folders", nullptr},
    {"create_folder", &read_as<CreateFolder>},
    {"rename_folder", &read_as<RenameFolder>},
    {"delete_folder", &read_as<FolderId>},
    {"list_messages", &read_as<ListMessages>},
    {"view_position", &read_as<ViewPosition>},
    {"search_messages", &read_as<Search>},
    {"get_message", &read_as<Id>},
    {"set_flag", &read_as<SetFlag>},
    {"move_messages", &read_as<MoveMessages>},
    {"move_to_role", &read_as<MoveToRole>},
    {"compose_prepare", &read_as<ComposePrepare>},
    {"save_draft", &read_as<Draft>},
    {"send_message", &read_as<Draft>},
    {"discard_draft", &read_as<Id>},
    {"suggest_contacts", &read_as<Query>},
    {"sync_now", nullptr},
    {"get_sync_status", nullptr},
    {"get_settings", nullptr},
    {"set_setting", &read_as<SetSetting>},
}};

constexpr std::array<std::string_view, 21> kNames = [] {
    std::array<std::string_view, 21> names{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
    return names;
}();

const RpcCommand* find_command(std::string_view name) {
    for (const RpcCommand& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

nlohmann::json parse_body(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) throw ReadError("Unexpected request");
    return value;
}

}  // namespace

std::span<const std::string_view> rpc_commands() { return kNames; }

RpcArgs read_rpc_args(std::string_view command, std::string_view body) {
    const RpcCommand* found = find_command(command);
    if (found == nullptr) throw ReadError("Unknown request");
    nlohmann::json value = parse_body(body);
    if (found->reader == nullptr) return std::monostate{};
    try {
        return found->reader(value);
    } catch (const ReadError& error) {
        throw ReadError(std::string("Unexpected request: ") + error.what());
    }
}

}  // namespace tw::records
