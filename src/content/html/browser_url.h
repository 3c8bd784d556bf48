#pragma once
// A URL from a message's HTML read the way a browser's URL parser reads it,
// so that what is checked is what would load: tabs and line breaks anywhere
// are dropped, as are controls and spaces at either end; in a web address a
// backslash counts as a slash, and any run of slashes after "http:" or
// "https:" or at the start of a scheme-less URL introduces the host.
#include <string>
#include <string_view>

namespace tw::content {

enum class UrlKind {
    relative,  // no scheme and no host: resolved against the page, meaningless in a mail
    web,       // http, https or protocol-relative ("//host", "\\host", "/\host")
    other,     // any other scheme ("mailto:", "cid:", "data:" ...)
};

struct BrowserUrl {
    UrlKind kind;
    // The URL as read: a web address in its plain form ("https://host/path",
    // "//host/path", scheme in small letters, backslashes before any query
    // or fragment as slashes); anything else with only the noise removed.
    std::string text;
};

BrowserUrl read_browser_url(std::string_view value);

// True for the characters a URL parser drops wherever they stand: tab, line
// feed and carriage return.
constexpr bool is_url_ignored_char(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace tw::content
