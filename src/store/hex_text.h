#pragma once
// The hexadecimal texts of the key files: read strictly, written upper-case.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/sealed_file.h"

namespace tw::store {

// Two digits (0-9, a-f, A-F) per byte, high half first. Throws Error
// "damaged" for an odd length, a non-ASCII character or a non-hex digit.
Bytes hex_decode(std::string_view text);

// Two upper-case digits per byte.
std::string upper_hex(std::span<const std::uint8_t> bytes);

}  // namespace tw::store
