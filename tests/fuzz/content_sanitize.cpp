// Feeds arbitrary markup to the HTML sanitiser in both modes, the remote
// content test and the HTML-to-text conversion. The first byte picks the
// mode so that one input explores both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/html/display_html.h"
#include "content/html/plain_text.h"
#include "content/html/remote_content.h"
#include "../content/html_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool quote = (data[0] & 1) != 0;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    const tw::content::CidPictures pictures{{"a", "data:image/png;base64,AA"}};
    const std::string once = tw::content::sanitize_html(html, pictures, quote);
    (void)tw::content::has_remote_content(once);
    (void)tw::content::html_to_plain_text(html);
    // Sanitised output, parsed again as a browser would, holds nothing off
    // the allow-list and no script-capable URL.
    static const auto tags = tw::test::mail_allowed_tags();
    static const auto attributes = tw::test::mail_allowed_attributes();
    if (!tw::test::unsafe_parts(once, tags, attributes).empty()) std::abort();
    return 0;
}
