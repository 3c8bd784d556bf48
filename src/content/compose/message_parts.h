#pragma once
// Everything one outgoing message is written from, and the MIME writer that
// lays it out. The same parts are written once with and once without the
// Bcc header, so both forms share Message-ID, Date and content.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/address.h"
#include "records/account.h"
#include "records/draft.h"

namespace tw::content {

struct InlinePicture {
    std::string data;  // decoded bytes
    std::string mime;  // "image/png" ...
    std::string content_id;
};

struct AttachmentPart {
    std::string data;
    std::string mime;
    std::string file_name;
};

struct MessageParts {
    std::optional<std::string> sender_name;
    const records::Account* account = nullptr;
    const records::DraftInput* draft = nullptr;
    std::string message_id;  // without angle brackets
    std::int64_t date = 0;   // Unix seconds
    std::vector<Address> to;
    std::vector<Address> cc;
    std::vector<Address> bcc;
    std::string text_body;
    std::string html_body;
    std::vector<InlinePicture> pictures;
    std::vector<AttachmentPart> attachments;
};

// The message's bytes with CRLF line ends: headers From, Subject,
// Message-ID, Date, X-Mailer, To, Cc, Bcc (only when `include_bcc`),
// In-Reply-To, References, then MIME-Version and the body (text and HTML
// alternatives; inline pictures and attachments, always Base64, beside
// them in a multipart/mixed). Throws Error when the writer fails.
std::string write_message_headers(const MessageParts& parts, bool include_bcc);

// "<id>": control characters removed, white space trimmed, surrounding
// angle brackets stripped, then bracketed again.
std::string bracket_message_id(std::string_view text);

}  // namespace tw::content
