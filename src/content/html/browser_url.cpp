#include "content/html/browser_url.h"

#include "content/html/sanitizer.h"

namespace tw::content {
namespace {

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Tabs and line breaks anywhere, and C0 controls and spaces at either end,
// are not part of a URL.
std::string without_noise(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (!is_url_ignored_char(c)) out.push_back(c);
    }
    const auto is_noise = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t end = out.size();
    while (end > 0 && is_noise(out[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && is_noise(out[start])) ++start;
    return out.substr(start, end - start);
}

// "//" and the host and path after a run of slashes, backslashes turned
// into slashes up to the query or fragment.
std::string from_host_on(std::string_view after_slashes) {
    std::string out = "//";
    out.reserve(after_slashes.size() + 2);
    bool in_query = false;
    for (char c : after_slashes) {
        if (c == '?' || c == '#') in_query = true;
        out.push_back(!in_query && c == '\\' ? '/' : c);
    }
    return out;
}

std::string_view after_leading_slashes(std::string_view text) {
    while (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

BrowserUrl read_browser_url(std::string_view value) {
    std::string text = without_noise(value);
    const auto scheme = url_scheme(text);
    if (!scheme) {
        if (text.size() >= 2 && is_slash(text[0]) && is_slash(text[1])) {
            return {UrlKind::web, from_host_on(after_leading_slashes(text))};
        }
        return {UrlKind::relative, std::move(text)};
    }
    if (*scheme != "http" && *scheme != "https") return {UrlKind::other, std::move(text)};
    const std::string_view rest = std::string_view(text).substr(text.find(':') + 1);
    return {UrlKind::web, *scheme + ":" + from_host_on(after_leading_slashes(rest))};
}

}  // namespace tw::content
