#pragma once
// A built message stored in one of the account's own folders (drafts or
// sent mail) and queued for upload to the same folder on the server.
#include <cstdint>

#include "actions/mail_actions.h"
#include "content/compose/built_message.h"
#include "records/display.h"

namespace tw::filing {

enum class FiledAs { draft, sent_copy };

// Stores the message's `raw` form (Bcc kept) in the folder, marked seen and,
// as a draft, draft; dated now when it carries no date. Queues its Append
// ("\Draft" "\Seen" for a draft, "\Seen" for a sent copy; never dropped
// after the upload).
// Answers the new message id. Throws Error of the database, the message
// file or the queue; the caller's rollback then removes the message file.
std::int64_t file_built_message(actions::MailChange& change, const records::FolderInfo& folder,
                                const content::BuiltMessage& message, FiledAs as);

}  // namespace tw::filing
