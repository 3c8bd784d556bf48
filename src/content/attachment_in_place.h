#pragma once
// One attachment taken out of the buffer its message was read into. A
// download of a large attachment otherwise holds the message, a copy of it
// for the parser and the decoded bytes at once, each a fresh buffer of tens
// of megabytes whose pages are faulted in one by one.
#include <cstddef>
#include <string>
#include <variant>

#include "content/attachment.h"

namespace tw::content {

// Why a message gave no attachment.
enum class AttachmentMiss {
    unreadable,  // the bytes do not form a message at all
    not_found,   // the message has no attachment of that number
};

// The attachment with number `index` (the numbering of attachment_at) of
// the message that is bytes[offset, offset + size), with the same name,
// type and data as attachment_at gives. The buffer is taken over: a leaf
// part that is not text, in base64 or unencoded, is decoded into the same
// buffer, which then is its data; any other part is decoded as
// attachment_at does. Never throws for any input (std::bad_alloc aside).
std::variant<AttachmentContent, AttachmentMiss> take_attachment(std::string bytes, std::size_t offset,
                                                                std::size_t size, std::size_t index);

}  // namespace tw::content
