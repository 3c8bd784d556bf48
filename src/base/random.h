#pragma once
// Fresh bytes from the operating system's random source, and the random
// names made from them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tw {

// Fills the whole buffer. There is no failure result: without fresh random
// bytes nothing may go on, so a failing source ends the program with the
// diagnostic "system random numbers".
void random_bytes(std::span<std::uint8_t> buffer);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
    std::array<std::uint8_t, N> out{};
    random_bytes(out);
    return out;
}

// A new random version-4 UUID as 32 lower-case hexadecimal digits, without
// hyphens: a fresh name for one build or one staging folder.
std::string new_uuid_hex();

// A new random version-4 UUID in its usual text form: 36 characters, lower
// case, hyphens after the 8th, 12th, 16th and 20th digit.
std::string new_uuid_text();

}  // namespace tw
