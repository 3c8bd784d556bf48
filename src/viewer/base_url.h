#pragma once
// The address prefix of a Host's routes.
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::viewer {

// "https://{host}:{port}", an IPv6 literal given without brackets put in
// them; the host is otherwise inserted unchanged (callers check it with
// valid_host_text first). Never fails.
std::string base_url(std::string_view host, std::uint16_t port);

}  // namespace tw::viewer
