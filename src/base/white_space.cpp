#include "store/db/white_space.h"

#include "content/names/utf8.h"

namespace tw::store::db {

std::size_t white_space_length(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    char32_t c = 0;
    // An invalid byte decodes as U+FFFD, which is not white space.
    const std::size_t length = utf8::decode_one(text, at, c);
    return utf8::is_white_space(c) ? length : 0;
}

std::string_view white_space_trimmed(std::string_view text) {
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
    return text.substr(begin, end - begin);
}

std::string trim_white_space(std::string_view text) { return std::string(white_space_trimmed(text)); }

}  // namespace tw::store::db
