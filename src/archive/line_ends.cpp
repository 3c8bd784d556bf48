/*
 * Counts the bare line feeds first, so a message without any skips the rebuilding and other output
 * is reserved at its exact size.
 */
#include "archive/line_ends.h"

#include <cstddef>

namespace tw::archive {
namespace {

std::size_t bare_line_feeds(const std::string& message) {
    std::size_t count = 0;
    for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1))
        if (at == 0 || message[at - 1] != '\r') ++count;
    return count;
}

}  // namespace

std::string with_crlf_line_ends(std::string message) {
    const std::size_t bare = bare_line_feeds(message);
    if (bare == 0) return message;
    std::string out;
    out.reserve(message.size() + bare);
    char previous = '\0';
    for (const char c : message) {
        // "a\nb\r\n" has one bare line feed and grows from 5 to 6 bytes; the existing CR LF stays.
        if (c == '\n' && previous != '\r') out.push_back('\r');
        out.push_back(c);
        previous = c;
    }
    return out;
}

}  // namespace tw::archive
