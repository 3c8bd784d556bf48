#pragma once
// The HTML of a stored message as the reader shows it or a reply quotes it.
// Never fails: broken markup is repaired by the sanitiser's parsing, and a
// picture that fails a check is simply not embedded.
#include <string>
#include <string_view>
#include <vector>

#include "content/attachment.h"
#include "content/mime_message.h"

namespace tw::content {

struct RenderedBody {
    std::string html;
    std::vector<Attachment> attachments;  // the listed attachments, in order
    bool has_remote = false;              // display mode: the HTML loads web content
};

// Renders the first HTML body (sanitised, "cid:" pictures embedded as data:
// URLs) or, without one, the plain text with its links made clickable.
RenderedBody render_message(const MimeMessage& message, bool quote);

// The HTML of render_message() alone, without reading the attachments.
std::string render_body_html(const MimeMessage& message, bool quote);

// A text with more links than this is no letter; after them the rest of it
// is shown as text, so the work per message stays bounded.
inline constexpr std::size_t kMaxLinksPerText = 10'000;

// Escaped plain text with its first kMaxLinksPerText http(s) links as
// anchors (trailing punctuation kept outside), wrapped in a pre-wrap <div>.
// Takes time in proportion to the text's length.
std::string render_plain_text(std::string_view text);

}  // namespace tw::content
