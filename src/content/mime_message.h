#pragma once
// A parsed RFC 5322/MIME message and its three part lists: text bodies,
// HTML bodies and attachments. The sorting of parts into those lists is
// fixed for good: attachment numbers are positions in the attachment list,
// and they are stored and shared with remote viewers.
#include <gmime/gmime.h>

#include <optional>
#include <string_view>
#include <vector>

#include "content/gobject_ptr.h"

namespace tw::content {

class MimeMessage {
public:
    explicit MimeMessage(GObjectPtr<GMimeMessage> message);

    GMimeMessage* gmime() const { return message_.get(); }
    GMimeObject* object() const { return GMIME_OBJECT(message_.get()); }

    // Parts in document order; a part may appear in both body lists.
    const std::vector<GMimeObject*>& text_bodies() const { return text_bodies_; }
    const std::vector<GMimeObject*>& html_bodies() const { return html_bodies_; }
    const std::vector<GMimeObject*>& attachments() const { return attachments_; }

private:
    GObjectPtr<GMimeMessage> message_;
    std::vector<GMimeObject*> text_bodies_;
    std::vector<GMimeObject*> html_bodies_;
    std::vector<GMimeObject*> attachments_;
};

// Parses raw message bytes; nothing when the bytes do not form a message at
// all. Never throws for any input.
std::optional<MimeMessage> parse_message(std::string_view raw);

// As parse_message, without first copying `raw`: the message reads its
// parts' content from `raw`, which must outlive it.
std::optional<MimeMessage> parse_message_borrowing(std::string_view raw);

// The parser options used for every header decoded here (lenient RFC 2047,
// UTF-8 then Windows-1252 for undeclared 8-bit text). Lives for the process.
GMimeParserOptions* parser_options();

}  // namespace tw::content
