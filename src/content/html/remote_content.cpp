#include "content/html/remote_content.h"

#include <string>

#include "base/utf8.h"
#include "content/html/browser_url.h"
#include "content/html/css_text.h"
#include "content/html/regex.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

// Attribute sources and url() come first, then @import with a bare string.
// "https:" alone is enough: a browser reads "https:host" and "https:\host"
// as "https://host".
const Regex& remote_content_regex() {
    static const Regex regex(
        R"((?i)(src|background)\s*=\s*["']?\s*(https?:|//)|url\(\s*(["']|&quot;)?\s*(https?:|//))"
        R"(|@import\s*(["']|&quot;)\s*(https?:|//))");
    return regex;
}

// A string inside image-set() that names a web address.
const Regex& web_string_regex() {
    static const Regex regex(R"((?i)(["']|&quot;)\s*(https?:|//))");
    return regex;
}

// Style sheets also fetch the strings of image-set(). Each image-set( is
// looked into up to its first ")"; a later one inside that stretch would
// look at part of it again, so the search goes on after it.
bool has_remote_image_set(std::string_view html) {
    std::size_t at = find_ascii_caseless(html, "image-set(");
    while (at != std::string_view::npos) {
        const std::size_t close = html.find(')', at);
        const std::string_view inside = html.substr(at, close == std::string_view::npos ? html.npos : close - at);
        if (web_string_regex().search(inside)) return true;
        if (close == std::string_view::npos) return false;
        at = find_ascii_caseless(html, "image-set(", close);
    }
    return false;
}

// What a URL parser makes of the text: no tabs or line breaks, and
// backslashes where slashes would be.
std::string as_url_parser_reads(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_url_ignored_char(c)) continue;
        out.push_back(c == '\\' ? '/' : c);
    }
    return out;
}

bool refers_to_web(std::string_view html) {
    const std::string read = as_url_parser_reads(html);
    return remote_content_regex().search(read) || has_remote_image_set(read);
}

}  // namespace

bool has_remote_content(std::string_view html) {
    if (!utf8::is_valid(html)) return has_remote_content(utf8::make_valid(html));
    if (refers_to_web(html)) return true;
    // Style text written with CSS escapes or comments, as a CSS parser reads it.
    if (html.find('\\') == std::string_view::npos && html.find("/*") == std::string_view::npos) return false;
    return refers_to_web(unescape_css(html));
}

}  // namespace tw::content
