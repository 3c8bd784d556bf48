#include "store/hex_text.h"

#include "base/error.h"
#include "base/hex.h"

namespace tw::store {

Bytes hex_decode(std::string_view text) {
    auto bytes = from_hex(text);
    if (!bytes) throw Error("damaged");
    return std::move(*bytes);
}

std::string upper_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

}  // namespace tw::store
