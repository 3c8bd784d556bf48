#pragma once
// Secrets held in memory only while they are used: an account's password or
// sign-in token has one owner, is never copied, and its bytes are wiped when
// that owner ends. Best effort: what a library copies for itself (the TLS
// layer's buffers, the SMTP client's options) is outside its reach.
#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// Overwrites every byte `text` can hold (its whole capacity, so nothing of
// an earlier, longer value stays) and leaves it empty.
void wipe(std::string& text) noexcept;

class SecretText {
public:
    SecretText() = default;
    // Takes over the bytes of `text`; what a short text leaves behind in
    // `text` itself is wiped.
    explicit SecretText(std::string&& text) noexcept;
    // Copies; the caller wipes its own copy.
    explicit SecretText(std::string_view text);
    explicit SecretText(const char* text) : SecretText(std::string_view(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(text_); }

    std::string_view view() const noexcept { return text_; }
    // NUL-terminated, for C interfaces; valid while this object lives.
    const char* c_str() const noexcept { return text_.c_str(); }
    bool empty() const noexcept { return text_.empty(); }

private:
    std::string text_;
};

// Wipes the string when the scope ends, however it ends: for a buffer that
// briefly holds a secret (a command line, an encoded sign-in response).
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) noexcept : text_(text) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe(text_); }

private:
    std::string& text_;
};

}  // namespace tw
