// Feeds arbitrary markup to the HTML sanitiser in both modes, the remote
// content test, the HTML-to-text conversion and the link search of plain
// text. The first byte picks the mode so that one input explores both.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "content/html/display_html.h"
#include "content/html/plain_text.h"
#include "content/html/regex.h"
#include "content/html/remote_content.h"
#include "content/html/text_links.h"
#include "base/utf8.h"
#include "../content/html_checker.h"

namespace {

// The link scanner finds exactly what the link pattern matches.
void check_links(std::string_view text) {
    if (!tw::utf8::is_valid(text)) return;
    static const tw::content::Regex pattern(R"(https?://[^\s<>"']+)");
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    pattern.for_each_match(text, [&](tw::content::RegexMatch m) { expected.emplace_back(m.start, m.end); });
    tw::content::TextLinkScanner scanner(text);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    while (const auto link = scanner.next()) found.emplace_back(link->start, link->end);
    if (found != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool quote = (data[0] & 1) != 0;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    const tw::content::CidPictures pictures{{"a", "data:image/png;base64,AA"}};
    const std::string once = tw::content::sanitize_html(html, pictures, quote);
    const bool remote = tw::content::has_remote_content(once);
    (void)tw::content::html_to_plain_text(html);
    check_links(html);
    // Sanitised output, parsed again as a browser would, holds nothing off
    // the allow-list, no script-capable or relative URL; every web picture
    // it would fetch is reported, and a quote fetches none.
    static const auto tags = tw::test::mail_allowed_tags();
    static const auto attributes = tw::test::mail_allowed_attributes();
    const auto checked = tw::test::check_html(once, tags, attributes);
    for (const auto& problem : checked.problems) std::fprintf(stderr, "%s\n", problem.c_str());
    if (!checked.problems.empty()) std::abort();
    if (checked.web_sources > 0 && (quote || !remote)) std::abort();
    return 0;
}
