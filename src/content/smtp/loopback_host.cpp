#include "content/smtp/loopback_host.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>

#include "base/ascii_text.h"
#include "base/white_space.h"
#include "content/text_util.h"

namespace tw::content {

bool is_loopback_host(std::string_view host) {
    std::string_view text = trim(host);
    while (!text.empty() && text.front() == '[') text.remove_prefix(1);
    while (!text.empty() && text.back() == ']') text.remove_suffix(1);
    const std::string name = ascii_lowercase(text);
    if (name == "localhost") return true;
    // inet_pton takes exactly four dotted decimal parts for IPv4 and the
    // standard text forms for IPv6, so no name or shorthand slips through.
    std::array<unsigned char, 16> address{};
    if (inet_pton(AF_INET, name.c_str(), address.data()) == 1) return address[0] == 127;
    if (inet_pton(AF_INET6, name.c_str(), address.data()) == 1) {
        static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return address == loopback;
    }
    return false;
}

}  // namespace tw::content
