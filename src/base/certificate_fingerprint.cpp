#include "base/certificate_fingerprint.h"

#include <array>
#include <cstdint>
#include <span>

#include <openssl/evp.h>

#include "base/hex.h"
#include "base/openssl.h"

namespace tw {

std::string certificate_fingerprint(std::string_view der) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        ossl::abort_with_error_text("SHA-256 failed: ");
    const std::string hex = upper_hex(std::span<const std::uint8_t>(digest.data(), length));
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i != 0) text += ' ';
        text.append(hex, i, 4);
    }
    return text;
}

}  // namespace tw
