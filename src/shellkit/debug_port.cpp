#include "shellkit/debug_port.h"

namespace tw::shell {

std::optional<std::uint16_t> debug_port(bool dir_set, std::optional<std::string_view> port_text) {
    if (!dir_set || !port_text) return std::nullopt;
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

}  // namespace tw::shell
