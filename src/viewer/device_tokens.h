#pragma once
// The device tokens of remembered sign-ins, one secret-store entry per Host
// and address. No failure of the secret store reaches the user: a token that
// cannot be kept is simply not remembered, one that cannot be read is
// skipped, one that cannot be deleted stays behind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/secret_entries.h"

namespace tw::viewer {

// "Tanglewick Remote-test" while TANGLEWICK_REMOTE_DIR is set (to any value,
// the empty one included), else "Tanglewick Remote". Read anew at each call.
std::string token_service_name();

// The entry of an address's token at a Host: user "<host>:<port>/<address>",
// the address trimmed of white space.
store::SecretEntry token_entry(std::string_view host, std::uint16_t port, std::string_view email);

// The token, or nothing when there is none or it cannot be read.
std::optional<std::string> read_device_token(std::string_view host, std::uint16_t port, std::string_view email);
// True when the token is now kept.
bool remember_device_token(std::string_view host, std::uint16_t port, std::string_view email,
                           std::string_view token);
void delete_device_token(std::string_view host, std::uint16_t port, std::string_view email) noexcept;

}  // namespace tw::viewer
