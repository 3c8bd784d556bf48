/*
 * Makes device tokens and the digests that stand for them: random bytes become text that fits a
 * URL, and a presented token is hashed from its text, not from the bytes behind it.
 */
#include "remote/tokens.h"

#include <array>
#include <cstdint>

#include <openssl/sha.h>

#include "base/hex.h"
#include "base/random.h"

namespace tw::remote {
namespace {

constexpr std::string_view url_safe_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string url_safe_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out.push_back(url_safe_alphabet[(bits >> held) & 0x3f]);
        }
    }
    // For a token's 32 bytes, 256 bits, 42 full characters take 252, and the last 4 bits, shifted
    // left by 2, make the 43rd.
    if (held > 0) out.push_back(url_safe_alphabet[(bits << (6 - held)) & 0x3f]);
    return out;
}

}  // namespace

std::string new_device_token() {
    const std::array<std::uint8_t, 32> bytes = random_array<32>();
    return url_safe_base64(bytes);
}

std::string token_hash(std::string_view token) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
    return to_hex(digest);
}

}  // namespace tw::remote
