#pragma once
// Attachments of a parsed message: their display names, which of them are
// listed to the user, and their contents. An attachment's number is its
// position in the message's full attachment list, listed or not; pictures
// that the first HTML body shows through "cid:" are not listed but keep
// their numbers. Never fails.
#include <optional>
#include <string>
#include <vector>

#include "content/attachment.h"
#include "content/mime_message.h"

namespace tw::content {

// The part's own file name cleaned of control and direction characters, or
// "message-N.eml" / "attachment-N.<subtype>" with N = position + 1.
std::string attachment_display_name(GMimeObject* part, std::size_t position);

// Positions (in the full attachment list) of the attachments shown to the
// user, in order.
std::vector<std::size_t> listed_attachment_positions(const MimeMessage& message);

// The same, for a caller that already holds `first_html`, the message's
// first_html_body().
std::vector<std::size_t> listed_attachment_positions(const MimeMessage& message,
                                                     const std::optional<std::string>& first_html);

// The listed attachments as summaries (number, name, type, decoded size);
// `first_html` is the message's first_html_body().
std::vector<Attachment> listed_attachments(const MimeMessage& message,
                                           const std::optional<std::string>& first_html);

// The listed attachments with their decoded contents, in order.
std::vector<AttachmentContent> message_attachments(const MimeMessage& message);

// The attachment with number `index`, listed or not; nothing when there is
// no such attachment.
std::optional<AttachmentContent> attachment_at(const MimeMessage& message, std::size_t index);

}  // namespace tw::content
