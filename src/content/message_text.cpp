#include "content/message_text.h"

#include "content/html/plain_text.h"
#include "content/mime_part.h"

namespace tw::content {

std::string message_text(const MimeMessage& message) {
    std::string out;
    bool first = true;
    for (GMimeObject* part : message.text_bodies()) {
        std::optional<std::string> text = part_text(part);
        if (!text) continue;
        if (is_html_part(part)) text = html_to_plain_text(*text);
        if (!first) out.push_back('\n');
        out += *text;
        first = false;
    }
    return out;
}

std::optional<std::string> first_html_body(const MimeMessage& message) {
    for (GMimeObject* part : message.html_bodies()) {
        if (is_html_part(part)) return part_text(part);
    }
    return std::nullopt;
}

}  // namespace tw::content
