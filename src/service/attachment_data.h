#pragma once
// One attachment of a stored message, read for opening, saving or a remote
// download, so that the scope check and the error texts are the same
// wherever an attachment leaves the store.
#include <cstdint>

#include "state/app_state.h"
#include "content/attachment.h"
#include "service/scope.h"

namespace tw::service {

inline constexpr const char* kAttachmentNotFoundText = "Attachment not found";

// The name, type and decoded bytes of attachment `index` (the numbering of
// MessageDetail's attachments). Throws Error kNotAvailableText outside the
// scope, "That message is no longer available", the store's text for a
// file that cannot be read, "This message could not be read", or
// kAttachmentNotFoundText. Holds the database lock only for the lookup.
content::AttachmentContent attachment_data(state::AppState& state, const AccountScope& scope, std::int64_t message_id,
                                           std::uint64_t index);

}  // namespace tw::service
