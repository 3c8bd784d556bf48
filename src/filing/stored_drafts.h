#pragma once
// Saving the composer's draft in the account's drafts folder, replacing the
// version it was reopened from, and removing a stored draft.
#include <cstdint>
#include <optional>

#include "actions/mail_actions.h"
#include "content/compose/built_message.h"
#include "records/account.h"

namespace tw::filing {

// The stored messages a composed message refers to.
struct DraftRefs {
    std::optional<std::int64_t> reply_to_id;  // marked answered once sent
    std::optional<std::int64_t> draft_id;     // the stored draft it was reopened from
};

// Stores the message in the account's drafts folder (the lowest-id folder of
// that role) as a seen draft with its upload queued, then removes the draft
// named by `draft_id` as discard_draft_message does. Answers the new
// draft's id. Runs inside the caller's transaction. Throws Error "This
// account has no Drafts folder" (nothing stored), or the store's errors.
std::int64_t store_draft(actions::MailChange& change, const records::Account& account, const DraftRefs& refs,
                         const content::BuiltMessage& message);

// Deletes the message for good, here and on the server unless its folder is
// kept here only, when it is a draft (flagged draft or in a drafts folder);
// any other message, or none, is left alone. Throws Error of the store.
void discard_draft_message(actions::MailChange& change, std::int64_t message_id);

}  // namespace tw::filing
