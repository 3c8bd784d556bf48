#pragma once
// Hexadecimal text of bytes, and the strict reverse.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

std::string to_hex(std::span<const std::uint8_t> bytes);
// The same with upper-case digits, as the key files write them.
std::string upper_hex(std::span<const std::uint8_t> bytes);

// The value of one hex digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// Accepts upper- and lower-case digits; any other character or an odd length
// gives nothing.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace tw
