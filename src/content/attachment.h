#pragma once
// Attachments as the reader lists them and as their bytes are handed out.
// `index` is the attachment's number: its position in the message's full
// attachment list, which is stored and shared with remote viewers. The
// summary is the shared display record, so the page and the remote API see
// exactly what the parser made.
#include <string>

#include "records/display.h"

namespace tw::content {

using Attachment = tw::records::Attachment;

struct AttachmentContent {
    std::string name;
    std::string mime;
    std::string data;  // decoded bytes
};

}  // namespace tw::content
