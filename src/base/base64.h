#pragma once
// Standard Base64 (A-Z a-z 0-9 + /, "=" padding): the secret store's key
// entries, SASL responses, data: URLs. The decoder is strict: it refuses what a lenient one would
// silently skip, so a damaged entry is never taken for a different key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view text);

// Nothing unless the text is a whole number of padded four-character groups
// of the standard alphabet whose unused trailing bits are zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tw
