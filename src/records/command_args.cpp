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

}  // namespace tw::records
