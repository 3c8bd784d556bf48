#include "viewer/base_url.h"

namespace tw::viewer {

std::string base_url(std::string_view host, std::uint16_t port) {
    const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    std::string url = "https://";
    if (bare_ipv6) {
        url += '[';
        url += host;
        url += ']';
    } else {
        url += host;
    }
    return url + ':' + std::to_string(port);
}

}  // namespace tw::viewer
