#pragma once
// Reading a whole protocol token as a decimal number.
#include <charconv>
#include <optional>
#include <string_view>

namespace tw::imap {

// The number `text` spells in decimal, when all of it is that number and it
// fits in T; nothing when any character is left over, it is empty or too large.
template <typename T>
std::optional<T> decimal(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tw::imap
