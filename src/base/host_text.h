#pragma once
// The check of a host address as a person types it: a name, an IPv4
// address or an IPv6 literal, with or without brackets.
#include <string_view>

namespace tw {

// 1 to 253 bytes of ASCII letters, digits and ".-:[]" (bracketed IPv6
// literals pass).
bool valid_host_text(std::string_view host);

}  // namespace tw
