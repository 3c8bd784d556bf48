#include "shellkit/debug_port.h"

#include <cstdlib>

namespace tw::shell {

std::optional<std::uint16_t> debug_port(bool data_dir_set, std::optional<std::string_view> port_text) {
    if (!data_dir_set || !port_text) return std::nullopt;
    std::string_view digits = *port_text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> debug_port_from_environment(const TestHooks& hooks) {
    if (!hooks.inspector_port) return std::nullopt;
    const char* data_dir = std::getenv("TANGLEWICK_DATA_DIR");
    const char* port = std::getenv("TANGLEWICK_DEBUG_PORT");
    return debug_port(data_dir != nullptr, port ? std::optional<std::string_view>(port) : std::nullopt);
}

}  // namespace tw::shell
