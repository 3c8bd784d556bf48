#pragma once
// The prefilled message the composer opens with: a new message, a reply,
// a reply to all, a forward, or a stored draft reopened. Only reads; a
// forward or a reopened draft also hands the message's attachments to be
// staged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/attachment.h"
#include "records/account.h"
#include "records/draft.h"

namespace tw::content {

// Where a stored message lives, as far as preparing a reply needs it.
struct ComposeLocation {
    std::int64_t account_id = 0;
    std::string folder_role;  // "sent" marks the user's own sent mail
};

// The mail store as compose preparation reads it; the layer that owns the
// store wires these to the database lookups, the message files and the
// staging area. Each throws Error on a store failure; nullopt means "no such
// row".
struct ComposeSource {
    std::function<std::optional<ComposeLocation>(std::int64_t message_id)> find_message;
    std::function<std::optional<records::Account>(std::int64_t account_id)> find_account;
    std::function<std::string(std::int64_t account_id, std::int64_t message_id)> read_message;
    // Keeps a copy of each attachment where the composer can attach it
    // again, and describes the copies in the same order.
    std::function<std::vector<records::AttachIn>(const std::vector<AttachmentContent>& attachments)>
        stage_attachments;
};

struct ComposeRequest {
    std::string mode;  // "new", "reply", "reply_all", "forward" or "draft"; others reply
    std::optional<std::int64_t> message_id;
    std::optional<std::int64_t> account_id;
    std::optional<std::string> to;
};

// The draft for the request. Throws Error "No message selected", "That
// message is no longer available", "Account not found", "That message
// could not be read", or the store's own errors unchanged.
records::PreparedDraft prepare_compose(const ComposeSource& source, const ComposeRequest& request);

}  // namespace tw::content
