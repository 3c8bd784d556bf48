/*
 * Cuts frames from a buffer that the caller keeps appending to. Each call normalises line ends,
 * reads up to each blank line, then erases what it consumed.
 */
#include "viewer/sse_parser.h"

#include <optional>
#include <string_view>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tw::viewer {
namespace {

// Compacts in place, since `out` never passes `in`. A CR in last position is kept because its LF
// may come with the next piece, when the pair is joined.
void replace_crlf(std::string& buffer) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < buffer.size(); ++in) {
        if (buffer[in] == '\r' && in + 1 < buffer.size() && buffer[in + 1] == '\n') continue;
        buffer[out++] = buffer[in];
    }
    buffer.resize(out);
}

// One frame's lines; nothing when it holds no data line.
std::optional<SseFrame> read_frame(std::string_view frame) {
    SseFrame read{"message", {}};
    bool has_data = false;
    while (!frame.empty()) {
        const std::size_t end = frame.find('\n');
        std::string_view line = frame.substr(0, end);
        frame = end == std::string_view::npos ? std::string_view() : frame.substr(end + 1);
        if (line.starts_with("event:")) {
            read.event = std::string(trim(utf8::make_valid(line.substr(6))));
        } else if (line.starts_with("data:")) {
            line.remove_prefix(5);
            // Only one space is dropped: "data: a" and "data:  b" give "a\n b".
            if (line.starts_with(' ')) line.remove_prefix(1);
            if (has_data) read.data += '\n';
            read.data += line;
            has_data = true;
        }
    }
    if (!has_data) return std::nullopt;
    read.data = utf8::make_valid(read.data);
    return read;
}

}  // namespace

std::vector<SseFrame> parse_sse(std::string& buffer) {
    replace_crlf(buffer);
    std::vector<SseFrame> frames;
    std::size_t start = 0;
    for (std::size_t end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n", start)) {
        if (std::optional<SseFrame> frame = read_frame(std::string_view(buffer).substr(start, end - start)))
            frames.push_back(std::move(*frame));
        // For "data:x\n\ndata:y" `end` is 6 and `start` becomes 8, leaving "data:y" in the buffer.
        start = end + 2;
    }
    buffer.erase(0, start);
    // Checked after the erase, so a complete frame above the limit is still delivered.
    if (buffer.size() > kMaxUnparsedEventBytes) buffer.clear();
    return frames;
}

}  // namespace tw::viewer
