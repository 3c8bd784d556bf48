#include "records/command_args.h"

namespace tw::records {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    std::string reason = "command " + std::string(command) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload";
    return invalid_args_text(command, key, reason);
}

std::int64_t read_command_arg_in_range(const nlohmann::json& args, std::string_view command, std::string_view key,
                                       std::int64_t low, std::int64_t high) {
    const auto value = read_command_arg<std::int64_t>(args, command, key);
    if (value < low || value > high) {
        const std::string reason = "invalid value: integer `" + std::to_string(value) + "`, expected an integer from " +
                                   std::to_string(low) + " to " + std::to_string(high);
        throw ReadError(invalid_args_text(command, key, reason));
    }
    return value;
}

nlohmann::json read_any_command_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
    if (args.is_object()) {
        if (auto found = args.find(key); found != args.end()) return *found;
    }
    const std::string reason = "command " + std::string(command) + " missing required key " + std::string(key);
    throw ReadError(invalid_args_text(command, key, reason));
}

}  // namespace tw::records
