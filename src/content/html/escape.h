#pragma once
// Entity escaping of text written into HTML: one rule for the sanitiser's
// serialiser, the plain-text rendering and the quote blocks of replies.
#include <string>
#include <string_view>

namespace tw::content {

// Appends `text` with & < > written as entities (& first) and, when
// `quotes` is set, " as well; ' always stays.
void append_html_escaped(std::string& out, std::string_view text, bool quotes);

// `text` with & < > written as entities; quotes stay as they are.
std::string escape_html_text(std::string_view text);

// `text` with & < > " written as entities; ' stays.
std::string escape_html(std::string_view text);

}  // namespace tw::content
