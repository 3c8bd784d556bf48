#include "base/secret_text.h"

#include <utility>

#include <openssl/crypto.h>

namespace tw {

void wipe(std::string& text) noexcept {
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

SecretText::SecretText(std::string&& text) noexcept : text_(std::move(text)) {
    // A long text's buffer moved over whole; a short one was copied out of
    // the string's own storage, which still holds it.
    wipe(text);
}

SecretText::SecretText(std::string_view text) : text_(text) {}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe(text_);
        text_ = std::move(other.text_);
        wipe(other.text_);
    }
    return *this;
}

}  // namespace tw
