#pragma once
// An allow-list HTML sanitiser: parses markup as a browser would and writes
// back only allowed HTML elements and attributes. Elements off the list are
// dropped with their content kept, except those on the content-removal list,
// which go whole; SVG and MathML subtrees always go whole, since a browser
// re-parses their contents differently. Comments are dropped. Output
// attribute values are always double-quoted with & " < > escaped.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tw::content {

// Sees each attribute that passed the lists and the URL-scheme check; the
// value it returns is written as it is, nothing removes the attribute.
using AttributeFilter = std::function<std::optional<std::string>(
    std::string_view element, std::string_view attribute, std::string_view value)>;

struct SanitizerPolicy {
    std::set<std::string, std::less<>> tags;
    std::set<std::string, std::less<>> content_removal_tags;
    std::set<std::string, std::less<>> generic_attributes;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> tag_attributes;
    std::set<std::string, std::less<>> url_schemes;
    std::string link_rel;  // added to every <a>; empty for none
    AttributeFilter attribute_filter;
    // Where style elements are allowed: false for a style sheet's text that
    // must not be written (the element is then written empty).
    std::function<bool(std::string_view css)> style_sheet_allowed;
};

// The general-purpose allow-list this program starts from.
SanitizerPolicy base_sanitizer_policy();

// Sanitised HTML of `html` under `policy`. Works in bounded stack space for
// any input; never fails.
std::string sanitize(std::string_view html, const SanitizerPolicy& policy);

// The lower-cased scheme of an absolute URL, or nothing for a relative one;
// tabs and line breaks inside and controls or spaces around are ignored, as
// browsers do.
std::optional<std::string> url_scheme(std::string_view url);

// The characters before the first colon of `text`, tabs and line breaks
// skipped, when each may stand in a URL scheme (empty when the colon comes
// first); nothing when another character or no colon comes first. Case is
// kept and nothing is trimmed: the callers decide what may precede a URL.
std::optional<std::string> scheme_before_colon(std::string_view text);

// True for the characters a URL scheme may hold after its first letter:
// ASCII letters and digits, "+", "-" and ".".
bool is_url_scheme_char(char c);

}  // namespace tw::content
