#include "content/html/render.h"

#include "base/base64.h"
#include "content/attachments.h"
#include "content/gobject_ptr.h"
#include "content/html/display_html.h"
#include "content/html/regex.h"
#include "content/html/remote_content.h"
#include "content/message_text.h"
#include "content/mime_part.h"

namespace tw::content {
namespace {

// True when `text` holds a byte that may not appear in a URL scheme (and in
// a MIME type that is written into a data: URL).
bool check_url_scheme(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return true;
    }
    return false;
}

bool is_embeddable_picture_type(std::string_view mime) {
    const std::size_t slash = mime.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view type = mime.substr(0, slash);
    const std::string_view subtype = mime.substr(slash + 1);
    return !type.empty() && !subtype.empty() && !check_url_scheme(type) && !check_url_scheme(subtype) &&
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

std::size_t trimmed_link_end(std::string_view text, RegexMatch match) {
    std::size_t end = match.end;
    while (end > match.start && std::string_view(".,;:!?)").find(text[end - 1]) != std::string_view::npos) --end;
    return end;
}

}  // namespace

std::string render_plain_text(std::string_view text) {
    std::string out = "<div style=\"white-space:pre-wrap\">";
    std::size_t done = 0;
    link_regex().for_each_match(text, [&](RegexMatch match) {
        out += escape_html(text.substr(done, match.start - done));
        const std::size_t link_end = trimmed_link_end(text, match);
        const std::string link = escape_html(text.substr(match.start, link_end - match.start));
        out += "<a href=\"" + link + "\">" + link + "</a>";
        out += escape_html(text.substr(link_end, match.end - link_end));
        done = match.end;
    });
    out += escape_html(text.substr(done));
    out += "</div>";
    return out;
}

RenderedBody render_message(const MimeMessage& message, bool quote) {
    RenderedBody rendered;
    if (const auto html = first_html_body(message)) {
        rendered.html = sanitize_html(*html, cid_pictures_for(message, *html), quote);
    } else {
        rendered.html = render_plain_text(message_text(message));
    }
    rendered.attachments = listed_attachments(message);
    rendered.has_remote = !quote && has_remote_content(rendered.html);
    return rendered;
}

}  // namespace tw::content
