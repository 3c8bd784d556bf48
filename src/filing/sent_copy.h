#pragma once
// Tidying up after a message has gone out: its copy in the account's sent
// folder, the removal of its draft and the answered mark on the message it
// replies to.
#include <string>
#include <string_view>
#include <vector>

#include "actions/mail_actions.h"
#include "content/compose/built_message.h"
#include "filing/stored_drafts.h"
#include "records/account.h"

namespace tw::filing {

// What file_sent_copy could not finish. The message has gone out whatever
// this holds: each text says so, names the step left undone and why.
struct SentFiling {
    std::vector<std::string> left_undone;

    bool complete() const { return left_undone.empty(); }
};

// True when the IMAP host is the mail service that files every message sent
// through it in its sent folder by itself: the host is that service's mail
// domain or a name inside it (ending in "." and the domain), compared
// without regard to ASCII case. Cannot fail.
bool server_files_sent_mail(std::string_view imap_host);

// After a successful send, inside the caller's transaction: stores the
// message (with its Bcc header) in the account's sent folder as seen with
// its upload queued, unless the server files sent mail itself or the
// account has no sent folder; then removes the draft named by `draft_id`
// when it is one, and marks `reply_to_id` answered. Each of the three steps
// keeps all or none of its changes; a failing step is reported in the
// result instead of thrown, and the others still run, so the caller commits
// and tells the user the message was sent and what was left undone. A
// failure to mark the replied message answered is not reported.
SentFiling file_sent_copy(actions::MailChange& change, const records::Account& account, const DraftRefs& refs,
                          const content::BuiltMessage& message);

}  // namespace tw::filing
