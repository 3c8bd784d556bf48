#pragma once
// Whether a host text names this computer's loopback interface, without
// looking any name up.
#include <string_view>

namespace tw::content {

// True for "localhost", 127.0.0.0/8 and ::1 (brackets, white space around
// and letter case ignored); false for every other name or address,
// IPv4-mapped IPv6 forms included.
bool is_loopback_host(std::string_view host);

}  // namespace tw::content
