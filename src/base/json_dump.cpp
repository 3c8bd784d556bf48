#include "base/json_dump.h"

#include "base/utf8.h"

namespace tw {
namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

template <class Json>
std::string dump_with_indent(const Json& value, int indent) {
    return value.dump(indent, ' ', false, kReplace);
}

// The length of the well-formed UTF-8 character at the start of `text`, or
// 0 when none begins there (no overlong forms, surrogates or code points past
// U+10FFFF, as the JSON writer judges them).
std::size_t utf8_character_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) return continues(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80, high = first == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80, high = first == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// Whether the text goes into a JSON string as it is: well-formed UTF-8
// without quotes, backslashes or control characters.
bool needs_no_escaping(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == '"' || c == '\\') return false;
        const std::size_t length = utf8_character_length(text.substr(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void append_unicode_escape(std::string& out, char32_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

}  // namespace

std::string ascii_json(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size() + json_text.size() / 8);
    for (std::size_t at = 0; at < json_text.size();) {
        if (static_cast<unsigned char>(json_text[at]) < 0x80) {
            out.push_back(json_text[at++]);
            continue;
        }
        char32_t point = 0;
        at += utf8::decode_one(json_text, at, point);
        if (point < 0x10000) {
            append_unicode_escape(out, point);
        } else {
            append_unicode_escape(out, 0xD800 + ((point - 0x10000) >> 10));
            append_unicode_escape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    if (needs_no_escaping(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    out.append(dump_json_compact(nlohmann::json(std::string(text))));
}

std::string dump_json_compact(const nlohmann::json& value) { return dump_with_indent(value, -1); }
std::string dump_json_compact(const nlohmann::ordered_json& value) { return dump_with_indent(value, -1); }
std::string dump_json_pretty(const nlohmann::json& value) { return dump_with_indent(value, 2); }
std::string dump_json_pretty(const nlohmann::ordered_json& value) { return dump_with_indent(value, 2); }

}  // namespace tw
