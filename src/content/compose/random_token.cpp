#include "content/compose/random_token.h"

#include <array>
#include <cstdint>

#include "base/hex.h"
#include "store/random.h"

namespace tw::content {

std::string new_uuid_hex() {
    auto bytes = store::random_array<16>();
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return to_hex(bytes);
}

}  // namespace tw::content
