#include "base/white_space.h"

#include <cstdint>

#include "base/utf8.h"

namespace tw {
namespace {

// Length of the white-space character ending just before `end`, or 0. A
// character is at most four bytes, so no more is looked back.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
    }
    char32_t c = 0;
    const std::size_t length = utf8::decode_one(text, start, c);
    return (start + length == end && utf8::is_white_space(c)) ? length : 0;
}

}  // namespace

std::size_t white_space_length(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    char32_t c = 0;
    // An invalid byte decodes as U+FFFD, which is not white space.
    const std::size_t length = utf8::decode_one(text, at, c);
    return utf8::is_white_space(c) ? length : 0;
}

std::string_view trim(std::string_view text) {
    while (const std::size_t length = white_space_length(text, 0)) text.remove_prefix(length);
    while (const std::size_t length = white_space_before(text, text.size())) text.remove_suffix(length);
    return text;
}

}  // namespace tw
