#pragma once
// Unicode white space in UTF-8 text: trimming names, addresses and typed
// text, and cutting text into words. Invalid bytes are never white space.
#include <cstddef>
#include <string_view>

namespace tw {

// The length in bytes of the white-space character starting at `at`, or 0
// when the text there is something else (invalid UTF-8 included).
std::size_t white_space_length(std::string_view text, std::size_t at);

// `text` without Unicode white space at either end, as a view into it (so a
// secret being trimmed is not copied).
std::string_view trim(std::string_view text);

}  // namespace tw
