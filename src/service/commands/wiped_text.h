#pragma once
// A secret text (a recovery key) whose bytes are wiped when it goes, however
// the command ends.
#include <string>

#include <openssl/crypto.h>

namespace tw::commands {

struct WipedText {
    std::string text;

    explicit WipedText(std::string secret) : text(std::move(secret)) {}
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace tw::commands
