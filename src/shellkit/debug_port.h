#pragma once
// The developer inspector is reachable only in a test set-up: in a build
// made for tests, when the data directory is overridden and a debug port is
// given.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/test_hooks.h"

namespace tw::shell {

// The port for the inspector, or nullopt. `data_dir_set` tells whether
// TANGLEWICK_DATA_DIR is set at all; `port_text` is TANGLEWICK_DEBUG_PORT
// (nullopt when unset): an optional "+" and then only decimal digits, at
// most 65535.
std::optional<std::uint16_t> debug_port(bool data_dir_set, std::optional<std::string_view> port_text);

// debug_port() over the process environment; nullopt whatever it holds
// unless the build honours the inspector hook.
std::optional<std::uint16_t> debug_port_from_environment(const TestHooks& hooks = test_hooks());

}  // namespace tw::shell
