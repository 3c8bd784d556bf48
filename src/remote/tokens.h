#pragma once
// Session and device tokens: 32 fresh random bytes as URL-safe Base64
// without padding (43 characters). Only their hashes are ever kept.
#include <string>
#include <string_view>

namespace tw::remote {

inline constexpr std::size_t kTokenChars = 43;

// A new token. A failing random source ends the program (base/random.h).
std::string new_device_token();

// The lower-case hexadecimal SHA-256 of the token's bytes (64 digits); any
// text may be presented and simply matches nothing.
std::string token_hash(std::string_view token);

}  // namespace tw::remote
