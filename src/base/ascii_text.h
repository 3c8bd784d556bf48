#pragma once
// Byte-wise text helpers: ASCII letter case and exact matching. Every other
// byte, those of non-ASCII characters included, stays as it is.
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Copies with only the ASCII letters changed.
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);

// True when `list` holds an entry byte-for-byte equal to `text`.
bool list_contains(const std::vector<std::string>& list, std::string_view text);

}  // namespace tw
