#include "service/web_links.h"

#include <string>

#include "base/ascii_text.h"
#include "base/error.h"
#include "base/utf8.h"

namespace tw::service {
namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_refused_character(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c); }

}  // namespace

bool is_openable_web_link(std::string_view url) {
    if (url.size() > kMaxWebLinkBytes) return false;
    const std::string lower = ascii_lowercase(url.substr(0, 8));
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) return false;
    if (utf8::make_valid(url) != url) return false;
    for (const char32_t c : utf8::decode(url)) {
        if (is_refused_character(c)) return false;
    }
    return true;
}

void check_web_link(std::string_view url) {
    if (!is_openable_web_link(url)) throw Error(kOnlyWebLinksText);
}

}  // namespace tw::service
