#include "content/html/css_text.h"

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "content/html/sanitizer.h"
#include "content/names/attachment_names.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Appends the character a CSS escape starting after the backslash at `i`
// stands for; returns where the escape ends.
std::size_t decode_escape(std::string_view s, std::size_t i, std::string& out) {
    std::size_t end = i;
    char32_t value = 0;
    while (end < s.size() && end - i < 6 && is_hex(s[end])) {
        value = value * 16 + static_cast<char32_t>(hex_value(s[end]));
        ++end;
    }
    if (end > i) {
        utf8::append(out, value == 0 ? U'\uFFFD' : value);
        if (end < s.size() && (s[end] == ' ' || s[end] == '\t' || s[end] == '\n')) ++end;
        return end;
    }
    if (i < s.size() && s[i] != '\n') out.push_back(s[i]);
    return i + 1;
}

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The scheme of the URL that starts at `at` of lower-cased CSS text (after
// any quote and space), tabs and line breaks skipped as a URL parser does.
std::string scheme_at(std::string_view css, std::size_t at) {
    while (at < css.size() && (is_css_space(css[at]) || css[at] == '"' || css[at] == '\'')) ++at;
    return scheme_before_colon(css.substr(at)).value_or("");
}

bool names_script_url(std::string_view lower_css) {
    for (std::size_t at = lower_css.find("url("); at != std::string_view::npos;
         at = lower_css.find("url(", at + 4)) {
        if (scheme_at(lower_css, at + 4).ends_with("script")) return true;
    }
    return false;
}

}  // namespace

std::string unescape_css(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        if (css[i] == '\\') {
            i = decode_escape(css, i + 1, out);
        } else if (css.substr(i, 2) == "/*") {
            const std::size_t close = css.find("*/", i + 2);
            i = close == std::string_view::npos ? css.size() : close + 2;
        } else {
            out.push_back(css[i++]);
        }
    }
    return utf8::make_valid(out);
}

bool has_script_url(std::string_view css) {
    if (find_ascii_caseless(css, "script") == std::string_view::npos &&
        css.find('\\') == std::string_view::npos) {
        return false;
    }
    return names_script_url(ascii_lowercase(css)) || names_script_url(ascii_lowercase(unescape_css(css)));
}

}  // namespace tw::content
