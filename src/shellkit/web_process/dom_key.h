#pragma once
// The page's name of a key (KeyboardEvent.key) from what the web process's
// native DOM tells of a key press: its old key identifier and key code.
#include <string>
#include <string_view>

namespace tw::shell::web_process {

// "Down" -> "ArrowDown", "U+007F" -> "Delete", "U+0052" -> "r" (or "R" with
// Shift), "F5" -> "F5"; the modifier keys by their key code ("Control",
// "Shift", "Alt", "Meta"). An identifier that names no key gives
// "Unidentified".
std::string dom_key(std::string_view identifier, long key_code, bool shift);

}  // namespace tw::shell::web_process
