/*
 * Turns a key press as the native DOM tells it into the name a page expects, by asking four
 * sources in a fixed order. The key code settles modifiers, a table settles identifiers that are
 * named differently, "U+XXXX" is decoded into its character, and what is left passes through
 * unchanged. The first two lookups answer with an empty view for "not mine", which sends dom_key
 * on to the next. Nothing is kept between calls.
 */
#include "shellkit/web_process/dom_key.h"

#include <array>
#include <charconv>
#include <utility>

namespace tw::shell::web_process {
namespace {

constexpr std::string_view kUnidentified = "Unidentified";

std::string_view modifier_of(long key_code) {
    switch (key_code) {
    case 16: return "Shift";
    case 17: return "Control";
    case 18: return "Alt";
    case 91:
    case 92:
    case 93: return "Meta";
    default: return {};
    }
}

// Identifiers whose page name differs; the rest (Enter, F1…F24, Home, End,
// PageUp, PageDown, Insert…) are named alike.
std::string_view renamed(std::string_view identifier) {
    // The "U+" rows must be matched before character_of sees them: it refuses codes below 0x20,
    // and would give U+007F back as a raw control character.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> names{{
        {"Up", "ArrowUp"},
        {"Down", "ArrowDown"},
        {"Left", "ArrowLeft"},
        {"Right", "ArrowRight"},
        {"U+0008", "Backspace"},
        {"U+0009", "Tab"},
        {"U+001B", "Escape"},
        {"U+007F", "Delete"},
        {"Win", "Meta"},
    }};
    for (const auto& [from, to] : names) {
        if (identifier == from) return to;
    }
    return {};
}

// Three bytes are enough, since four hex digits end at 0xFFFF. 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// "U+XXXX": the character; letters come upper case, as on the key cap.
std::string character_of(std::string_view identifier, bool shift) {
    if (identifier.size() != 6 || identifier.substr(0, 2) != "U+") return std::string(kUnidentified);
    unsigned code = 0;
    const auto digits = identifier.substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    // from_chars stops at the first character that is no hex digit, so "U+00G1" parses as 0 but
    // leaves the end short and is refused.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::string(kUnidentified);
    // Half a surrogate pair has no UTF-8 form of its own.
    if (code < 0x20 || (code >= 0xD800 && code < 0xE000)) return std::string(kUnidentified);
    if (!shift && code >= 'A' && code <= 'Z') code += 'a' - 'A';
    std::string out;
    append_utf8(out, code);
    return out;
}

}  // namespace

std::string dom_key(std::string_view identifier, long key_code, bool shift) {
    if (std::string_view modifier = modifier_of(key_code); !modifier.empty()) return std::string(modifier);
    if (std::string_view name = renamed(identifier); !name.empty()) return std::string(name);
    if (identifier.starts_with("U+")) return character_of(identifier, shift);
    if (identifier.empty()) return std::string(kUnidentified);
    return std::string(identifier);
}

}  // namespace tw::shell::web_process
