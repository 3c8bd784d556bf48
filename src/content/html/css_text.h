#pragma once
// Style sheet text as a browser's CSS parser reads it, for the checks that
// decide what a style may fetch or run.
#include <string>
#include <string_view>

namespace tw::content {

// `css` with CSS escapes decoded ("\75 rl" is "url") and comments removed;
// always valid UTF-8.
std::string unescape_css(std::string_view css);

// True when `css` (a style attribute's value or a style sheet) refers to a
// script through url(), such as url(javascript:...), however the scheme is
// escaped, quoted or broken up by tabs and line breaks.
bool has_script_url(std::string_view css);

}  // namespace tw::content
