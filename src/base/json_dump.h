#pragma once
// Writing JSON values as text. Invalid UTF-8 in a string never makes writing
// fail: each bad byte comes out as U+FFFD.
#include <string>

#include <nlohmann/json.hpp>

namespace tw {

// No white space outside strings.
std::string dump_json_compact(const nlohmann::json& value);
std::string dump_json_compact(const nlohmann::ordered_json& value);

// Two spaces per level, ": " between key and value, no final line break.
std::string dump_json_pretty(const nlohmann::json& value);
std::string dump_json_pretty(const nlohmann::ordered_json& value);

}  // namespace tw
