#include "content/html/render.h"

#include <algorithm>

#include "base/base64.h"
#include "content/attachments.h"
#include "content/gobject_ptr.h"
#include "content/html/display_html.h"
#include "content/html/remote_content.h"
#include "content/html/sanitizer.h"
#include "content/html/text_links.h"
#include "content/message_text.h"
#include "content/mime_part.h"

namespace tw::content {
namespace {

// A MIME type written into a data: URL holds only the characters a URL
// scheme may, so it cannot break out of the attribute or the URL.
bool is_safe_type_name(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_url_scheme_char);
}

bool is_embeddable_picture_type(std::string_view mime) {
    const std::size_t slash = mime.find('/');
    if (slash == std::string_view::npos) return false;
    return is_safe_type_name(mime.substr(0, slash)) && is_safe_type_name(mime.substr(slash + 1)) &&
           mime.starts_with("image/");
}

// Pictures the HTML shows by "cid:", as data: URLs; later parts win.
CidPictures cid_pictures_for(const MimeMessage& message, const std::string& html) {
    CidPictures pictures;
    for (GMimeObject* part : message.attachments()) {
        const auto id = part_content_id(part);
        if (!id) continue;
        const std::string mime = part_mime_type(part);
        if (!is_embeddable_picture_type(mime)) continue;
        if (html.find("cid:" + *id) == std::string::npos) continue;
        pictures[*id] = "data:" + mime + ";base64," + base64_encode(part_decoded_content(part));
    }
    return pictures;
}

std::size_t trimmed_link_end(std::string_view text, TextLink link) {
    std::size_t end = link.end;
    while (end > link.start && std::string_view(".,;:!?)").find(text[end - 1]) != std::string_view::npos) --end;
    return end;
}

// The sanitised first HTML body, else the plain text made HTML.
std::string body_html(const MimeMessage& message, const std::optional<std::string>& first_html, bool quote) {
    if (first_html) return sanitize_html(*first_html, cid_pictures_for(message, *first_html), quote);
    return render_plain_text(message_text(message));
}

}  // namespace

std::string render_plain_text(std::string_view text) {
    std::string out = "<div style=\"white-space:pre-wrap\">";
    std::size_t done = 0;
    TextLinkScanner links(text);
    for (std::size_t count = 0; count < kMaxLinksPerText; ++count) {
        const auto link = links.next();
        if (!link) break;
        append_html_escaped(out, text.substr(done, link->start - done), true);
        const std::size_t link_end = trimmed_link_end(text, *link);
        const std::string target = escape_html(text.substr(link->start, link_end - link->start));
        out.append("<a href=\"").append(target).append("\">").append(target).append("</a>");
        append_html_escaped(out, text.substr(link_end, link->end - link_end), true);
        done = link->end;
    }
    append_html_escaped(out, text.substr(done), true);
    out += "</div>";
    return out;
}

std::string render_body_html(const MimeMessage& message, bool quote) {
    return body_html(message, first_html_body(message), quote);
}

RenderedBody render_message(const MimeMessage& message, bool quote) {
    const std::optional<std::string> first_html = first_html_body(message);
    RenderedBody rendered;
    rendered.html = body_html(message, first_html, quote);
    rendered.attachments = listed_attachments(message, first_html);
    rendered.has_remote = !quote && has_remote_content(rendered.html);
    return rendered;
}

}  // namespace tw::content
