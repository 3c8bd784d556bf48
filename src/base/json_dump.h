#pragma once
// Writing JSON values as text. Invalid UTF-8 in a string never makes writing
// fail: each bad byte comes out as U+FFFD.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw {

// No white space outside strings.
std::string dump_json_compact(const nlohmann::json& value);
std::string dump_json_compact(const nlohmann::ordered_json& value);

// Appends `text` as a JSON string, exactly as dump_json_compact writes it.
void append_json_string(std::string& out, std::string_view text);

// The same JSON text with every character past ASCII written as a \u escape
// (two for one past U+FFFF): the same value to any reader, in bytes that a
// reader keeping text in one byte per character can take as they are. A
// malformed byte comes out as U+FFFD.
std::string ascii_json(std::string_view json_text);

// Two spaces per level, ": " between key and value, no final line break.
std::string dump_json_pretty(const nlohmann::json& value);
std::string dump_json_pretty(const nlohmann::ordered_json& value);

}  // namespace tw
