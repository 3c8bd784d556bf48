#pragma once
// Unicode white space in UTF-8 text, for trimming names and cutting search
// text into words.
#include <cstddef>
#include <string>
#include <string_view>

namespace tw::store::db {

// The length in bytes of the white-space character starting at `at`, or 0
// when the text there is something else (invalid UTF-8 included).
std::size_t white_space_length(std::string_view text, std::size_t at);

// The text without white space at either end.
std::string trim_white_space(std::string_view text);
// The same as a view into `text`, for text (such as a key) that must not be
// copied.
std::string_view white_space_trimmed(std::string_view text);

}  // namespace tw::store::db
