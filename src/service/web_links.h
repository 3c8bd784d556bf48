#pragma once
// The web links a page may have opened in the user's browser.
#include <cstddef>
#include <string_view>

namespace tw::service {

inline constexpr const char* kOnlyWebLinksText = "Only web links can be opened";
inline constexpr std::size_t kMaxWebLinkBytes = 8192;

// True for an http or https address (scheme in any case) of at most
// kMaxWebLinkBytes bytes without control or white-space characters
// (U+0000 to U+0020, U+007F to U+009F and every other Unicode white
// space). Invalid UTF-8 is refused.
bool is_openable_web_link(std::string_view url);

// Throws Error kOnlyWebLinksText unless is_openable_web_link.
void check_web_link(std::string_view url);

}  // namespace tw::service
