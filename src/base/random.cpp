#include "base/random.h"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "base/hex.h"
#include "base/openssl.h"

namespace tw {

void random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t chunk = std::min<std::size_t>(buffer.size() - done, INT_MAX);
        if (RAND_bytes(buffer.data() + done, static_cast<int>(chunk)) != 1)
            ossl::abort_with_error_text("fatal: system random numbers (", ")");
        done += chunk;
    }
}

std::string new_uuid_hex() {
    auto bytes = random_array<16>();
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return to_hex(bytes);
}

std::string new_uuid_text() {
    std::string text = new_uuid_hex();
    for (const std::size_t at : {std::size_t{20}, std::size_t{16}, std::size_t{12}, std::size_t{8}}) text.insert(at, 1, '-');
    return text;
}

}  // namespace tw
