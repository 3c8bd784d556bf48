#pragma once
// Reading one argument of a page command from the argument object that the
// shell hands over, with the wrapped error texts the page shows.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/codec.h"

namespace tw::records {

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// The text for an argument asked of a call whose payload came as raw bytes.
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Reads argument `key` as T (a record or a kind; std::optional<…> for an
// optional argument). An optional argument that is absent or null, or whose
// payload is not an object, is none. Throws ReadError with the wrapped text
// when a required argument is missing or any argument does not read.
template <class T>
T read_command_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
        auto found = args.find(key);
        if (found != args.end()) value = &*found;
    }
    if constexpr (is_optional_v<T>) {
        if (value == nullptr || value->is_null()) return std::nullopt;
    }
    if (value == nullptr) {
        std::string reason = "command " + std::string(command) + " missing required key " + std::string(key);
        throw ReadError(invalid_args_text(command, key, reason));
    }
    try {
        return read_value<T>(*value);
    } catch (const ReadError& error) {
        throw ReadError(invalid_args_text(command, key, error.what()));
    }
}

// Reads argument `key` as an integer from `low` to `high`. Throws ReadError
// with the wrapped text when it is missing or does not read as an integer,
// and with the wrapped "invalid value: integer `<n>`, expected an integer
// from <low> to <high>" when it lies outside the range.
std::int64_t read_command_arg_in_range(const nlohmann::json& args, std::string_view command, std::string_view key,
                                       std::int64_t low, std::int64_t high);

// Argument `key` as whatever JSON value it holds, null included. Throws
// ReadError with the wrapped text when it is missing.
nlohmann::json read_any_command_arg(const nlohmann::json& args, std::string_view command, std::string_view key);

}  // namespace tw::records
