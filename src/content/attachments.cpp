#include "content/attachments.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "content/message_text.h"
#include "content/mime_part.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

std::string clean_file_name(std::string_view name) {
    std::u32string kept;
    for (char32_t c : utf8::decode(name)) {
        if (!utf8::is_control(c) && !utf8::is_bidi_format(c)) kept.push_back(c);
    }
    return std::string(trim(utf8::encode(kept)));
}

bool shown_by_html(GMimeObject* part, const std::optional<std::string>& html) {
    if (!html) return false;
    const auto id = part_content_id(part);
    return id && html->find("cid:" + *id) != std::string::npos;
}

AttachmentContent content_of(GMimeObject* part, std::size_t position) {
    return AttachmentContent{attachment_display_name(part, position), part_mime_type(part),
                             part_decoded_content(part)};
}

}  // namespace

std::string attachment_display_name(GMimeObject* part, std::size_t position) {
    if (const auto file_name = attachment_file_name(part)) {
        std::string cleaned = clean_file_name(*file_name);
        if (!cleaned.empty()) return cleaned;
    }
    const std::string number = std::to_string(position + 1);
    if (GMIME_IS_MESSAGE_PART(part)) return "message-" + number + ".eml";
    const std::string type = part_mime_type(part);
    return "attachment-" + number + "." + type.substr(type.rfind('/') + 1);
}

std::vector<std::size_t> listed_attachment_positions(const MimeMessage& message) {
    // Without attachments the HTML body need not be decoded at all.
    if (message.attachments().empty()) return {};
    return listed_attachment_positions(message, first_html_body(message));
}

std::vector<std::size_t> listed_attachment_positions(const MimeMessage& message,
                                                     const std::optional<std::string>& first_html) {
    std::vector<std::size_t> positions;
    const auto& all = message.attachments();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!shown_by_html(all[i], first_html)) positions.push_back(i);
    }
    return positions;
}

std::vector<Attachment> listed_attachments(const MimeMessage& message,
                                           const std::optional<std::string>& first_html) {
    std::vector<Attachment> list;
    for (std::size_t position : listed_attachment_positions(message, first_html)) {
        GMimeObject* part = message.attachments()[position];
        list.push_back(Attachment{position, attachment_display_name(part, position), part_mime_type(part),
                                  part_decoded_content(part).size()});
    }
    return list;
}

std::vector<AttachmentContent> message_attachments(const MimeMessage& message) {
    std::vector<AttachmentContent> list;
    for (std::size_t position : listed_attachment_positions(message)) {
        list.push_back(content_of(message.attachments()[position], position));
    }
    return list;
}

std::optional<AttachmentContent> attachment_at(const MimeMessage& message, std::size_t index) {
    if (index >= message.attachments().size()) return std::nullopt;
    return content_of(message.attachments()[index], index);
}

}  // namespace tw::content
