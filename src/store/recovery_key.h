#pragma once
// The recovery key: 26 data characters (130 random bits) and two check
// characters from a 32-character alphabet without I, L, O and U, shown as
// seven groups of four joined by "-". The key file keeps the store key
// sealed under a key derived from the data characters.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/sealed_file.h"

namespace tw::store {

inline constexpr std::string_view recovery_alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t recovery_data_length = 26;

// A new key in its shown form (34 characters). Cannot fail.
std::string generate_recovery_key();

// The two check characters of 26 data characters (a character outside the
// alphabet counts 0).
std::string recovery_check_chars(std::string_view data);

// The shown form of 26 data characters: check characters added, groups of
// four joined by "-".
std::string format_recovery_key(std::string_view data);

// The 26 data characters of a typed key. Lower case, white space and "-"
// are allowed, I and L read as 1 and O as 0. Throws Error "That recovery key
// has a typo. Check each character against the one you saved." or "A
// recovery key has 28 letters and numbers, in seven groups of four."; the
// typed text is never part of an error.
std::string parse_recovery_key(std::string_view typed);

// The AES-256-GCM key that wraps the store key: HKDF-SHA-256 of the data
// characters' text with the given salt (any length) and a fixed label.
GcmKey recovery_wrap_key(std::string_view data, std::span<const std::uint8_t> salt);

}  // namespace tw::store
