#pragma once
// The reading of the Host's event stream: frames of "event:" and "data:"
// lines, each ended by an empty line.
#include <cstddef>
#include <string>
#include <vector>

namespace tw::viewer {

// The most bytes of a frame still waiting for its end that are kept; a
// longer remainder is dropped whole, so a stream that never ends its frame
// holds at most this much plus one piece.
inline constexpr std::size_t kMaxUnparsedEventBytes = 1024 * 1024;

struct SseFrame {
    std::string event;  // "message" when the frame names none
    std::string data;   // its data lines joined by line feeds
};

// Takes every complete frame out of `buffer`, which holds the stream's raw
// bytes; what follows the last complete frame stays for the next piece, so
// a character split between two pieces is read whole; a remainder over
// kMaxUnparsedEventBytes is dropped. Line ends may be
// CRLF or LF; comments and other fields are skipped; a frame without data
// lines is dropped. The frames' texts are UTF-8, each invalid sequence
// read as U+FFFD. Never throws for any bytes.
std::vector<SseFrame> parse_sse(std::string& buffer);

}  // namespace tw::viewer
