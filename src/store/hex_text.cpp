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
    std::string out = to_hex(bytes);
    for (char& c : out) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace tw::store
