#include "store/db/white_space.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tw::store::db {
namespace {

using namespace std::string_view_literals;

// The multi-byte characters of Unicode's White_Space property in UTF-8.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\u0085"sv, "\u00A0"sv, "\u1680"sv, "\u2000"sv, "\u2001"sv, "\u2002"sv, "\u2003"sv,
    "\u2004"sv, "\u2005"sv, "\u2006"sv, "\u2007"sv, "\u2008"sv, "\u2009"sv, "\u200A"sv,
    "\u2028"sv, "\u2029"sv, "\u202F"sv, "\u205F"sv, "\u3000"sv};

}  // namespace

std::size_t white_space_length(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const char c = text[at];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    const std::string_view rest = text.substr(at);
    for (std::string_view space : wide_spaces)
        if (rest.starts_with(space)) return space.size();
    return 0;
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (std::size_t length = white_space_length(text, begin)) begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character and test it.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
        const std::size_t length = white_space_length(text, start);
        if (length == 0 || start + length != end) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace tw::store::db
