#pragma once
// The viewer's only settings file, remote.json: which Host it last signed in
// to, that Host's pinned certificate fingerprint, the addresses whose device
// tokens are remembered, and the view settings kept on this computer.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tw::viewer {

struct Config {
    std::string device_id;                     // this computer towards the Host
    std::string host;                          // as typed and trimmed; empty before the first sign-in
    std::uint16_t port = 0;
    std::string fingerprint;                   // 79 characters once pinned, else empty
    std::vector<std::string> remembered;       // addresses, in the order added, no repeats
    std::map<std::string, std::string> layout;  // view settings kept here

    bool operator==(const Config&) const = default;
};

// The record of a new file: a new random device identifier, nothing else.
Config new_config();

// Reads the file's text: an object with the six keys (others skipped) or an
// array of the six values in their order, with white space only around it.
// Throws Error naming the fault (for diagnostics) when a key is missing,
// given twice or of the wrong type, the port lies outside 0 to 65535, or the
// text is not JSON.
Config parse_config(std::string_view text);

// The record as pretty-printed JSON, keys in the order above, ended by a
// line break. Never throws for text that is not UTF-8 (each bad byte is
// written as U+FFFD).
std::string config_text(const Config& config);

}  // namespace tw::viewer
