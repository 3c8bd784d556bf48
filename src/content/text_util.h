#pragma once
// Small text helpers for UTF-8 content that came from outside.
#include <string>
#include <string_view>
#include <vector>

namespace tw::content {

// The words of `text` (split at runs of Unicode white space) joined by one
// space; no leading or trailing space.
std::string collapse_white_space(std::string_view text);

// `items` one after another, separated by single spaces.
std::string join_with_spaces(const std::vector<std::string>& items);

// The words of `text`, split at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);

// The first `count` characters of valid UTF-8 `text` (all of it if shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

// Every occurrence of `from` replaced by `to`, left to right, not rescanned.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Position of the first `needle` in `text` at or after `from`, comparing
// ASCII letters without case; npos when there is none.
std::size_t find_ascii_caseless(std::string_view text, std::string_view needle, std::size_t from = 0);

// `text` without any run of '<' and '>' at either end ("<<id>>" gives "id").
std::string_view without_angle_brackets(std::string_view text);

// `text` read as UTF-8 (a bad byte becomes U+FFFD) without its C0 and C1
// controls and DEL.
std::string without_controls(std::string_view text);

// `text` lower-cased by Unicode rules (invalid UTF-8 read as U+FFFD).
std::string unicode_lowercase(std::string_view text);

}  // namespace tw::content
