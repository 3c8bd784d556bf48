#pragma once
// A small UTF-8 codec for code that must reason in characters, not bytes.
// Invalid input never fails: each bad byte becomes U+FFFD.
#include <string>
#include <string_view>

namespace tw::utf8 {

// Decodes `text` into Unicode scalar values; an invalid or truncated
// sequence yields one U+FFFD per offending byte.
std::u32string decode(std::string_view text);

// Reads the character at byte `i` of `text` into `out` and gives its byte
// length; an invalid byte reads as U+FFFD of length 1.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out);

// Encodes scalar values as UTF-8; a surrogate or out-of-range value is
// written as U+FFFD.
std::string encode(std::u32string_view chars);
void append(std::string& out, char32_t c);

// True for the characters Unicode classes as White_Space.
bool is_white_space(char32_t c);
// True for C0 and C1 controls and DEL (U+0000-U+001F, U+007F-U+009F).
bool is_control(char32_t c);
// True for the bidirectional marks, embeddings, overrides and isolates.
bool is_bidi_format(char32_t c);

// True when `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// Copy of `text` with every invalid sequence replaced by U+FFFD.
std::string make_valid(std::string_view text);

// The longest prefix of `text` that is at most `max_bytes` long and ends on
// a character boundary (valid UTF-8 input assumed).
std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace tw::utf8
