#include "base/secure_wipe.h"

#include <openssl/crypto.h>

namespace tw {

void secure_wipe(void* data, std::size_t size) noexcept { OPENSSL_cleanse(data, size); }

void secure_wipe(std::string& text) noexcept {
    // Growing to the capacity never reallocates, and makes the bytes past
    // the old end part of the string, so that they may be written.
    text.resize(text.capacity());
    secure_wipe(text.data(), text.size());
    text.clear();
}

}  // namespace tw
