#pragma once
// The rule for the inspector port of a test set-up: a port is honoured only
// when the program's directory variable is set as well.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tw::shell {

// The port for the inspector, or nullopt. `dir_set` tells whether the
// program's directory variable is set at all; `port_text` is the port
// variable (nullopt when unset): an optional "+" and then only decimal
// digits, at most 65535.
std::optional<std::uint16_t> debug_port(bool dir_set, std::optional<std::string_view> port_text);

}  // namespace tw::shell
