#pragma once
// Turns the composer's draft into the complete outgoing message of one
// account: pictures pasted into the HTML become inline parts, attached files
// are read (staged ones unsealed), and a Bcc-free form is made for sending
// when there are Bcc recipients.
#include <filesystem>
#include <string>
#include <string_view>

#include "content/compose/built_message.h"
#include "content/compose/message_parts.h"
#include "records/account.h"
#include "records/draft.h"

namespace tw::content {

// The message for `draft` sent from `account`. Throws Error "Could not read
// the attachment <name>" (the read error as cause) or the writer's error;
// nothing is built then.
BuiltMessage build_message(const std::filesystem::path& data_dir, const records::Account& account,
                           const records::DraftInput& draft);

// `html` with every src="data:image/...;base64,..." whose Base64 decodes
// replaced by src="cid:img<n>.<token>@tanglewick" and the picture appended
// to `pictures` (n counts from 1 per message); undecodable ones stay.
std::string inline_data_images(std::string_view html, std::string_view token12,
                               std::vector<InlinePicture>& pictures);

}  // namespace tw::content
