#pragma once
// Turns the composer's draft into the complete outgoing message of one
// account: pictures pasted into the HTML become inline parts, attached files
// are read through the caller's reader, and a Bcc-free form is made for
// sending when there are Bcc recipients.
#include <functional>
#include <string>
#include <string_view>

#include "content/compose/built_message.h"
#include "content/compose/message_parts.h"
#include "records/account.h"
#include "records/draft.h"

namespace tw::content {

// The bytes of the file a draft attaches, by the path the draft names.
// Throws Error when the file cannot be read.
using AttachmentReader = std::function<std::string(const std::string& path)>;

// The message for `draft` sent from `account`, its attached files read with
// `read_attachment`. Throws Error "Could not read the attachment <name>"
// (the reader's error as cause) or the writer's error; nothing is built then.
BuiltMessage build_message(const records::Account& account, const records::DraftInput& draft,
                           const AttachmentReader& read_attachment);

// `html` with every src="data:image/...;base64,..." whose Base64 decodes
// replaced by src="cid:img<n>.<token>@tanglewick" and the picture appended
// to `pictures` (n counts from 1 per message); undecodable ones stay.
std::string inline_data_images(std::string_view html, std::string_view token12,
                               std::vector<InlinePicture>& pictures);

}  // namespace tw::content
