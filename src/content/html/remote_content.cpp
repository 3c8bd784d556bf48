#include "content/html/remote_content.h"

#include <string>

#include "base/utf8.h"
#include "content/html/regex.h"

namespace tw::content {
namespace {

// Attribute sources and url() come first; the forms after them are the
// other ways a style sheet fetches: @import with a bare string and
// image-set() with strings.
const Regex& remote_content_regex() {
    static const Regex regex(
        R"((?i)(src|background)\s*=\s*["']?\s*(https?:)?//|url\(\s*(["']|&quot;)?\s*(https?:)?//)"
        R"(|@import\s*(["']|&quot;)\s*(https?:)?//)"
        R"(|image-set\([^)]*?(["']|&quot;)\s*(https?:)?//)");
    return regex;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Appends the character a CSS escape starting after the backslash at `i`
// stands for; returns where the escape ends.
std::size_t decode_escape(std::string_view s, std::size_t i, std::string& out) {
    std::size_t end = i;
    char32_t value = 0;
    while (end < s.size() && end - i < 6 && is_hex(s[end])) {
        value = value * 16 + static_cast<char32_t>(std::stoi(std::string(1, s[end]), nullptr, 16));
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

// `html` with CSS escapes decoded and CSS comments removed, so that the
// pattern sees style text the way a browser's CSS parser does.
std::string unescape_css(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '\\') {
            i = decode_escape(html, i + 1, out);
        } else if (html.substr(i, 2) == "/*") {
            const std::size_t close = html.find("*/", i + 2);
            i = close == std::string_view::npos ? html.size() : close + 2;
        } else {
            out.push_back(html[i++]);
        }
    }
    return utf8::make_valid(out);
}

}  // namespace

bool has_remote_content(std::string_view html) {
    if (remote_content_regex().search(html)) return true;
    if (html.find('\\') == std::string_view::npos && html.find("/*") == std::string_view::npos) return false;
    return remote_content_regex().search(unescape_css(html));
}

}  // namespace tw::content
