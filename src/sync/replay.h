#pragma once
// Replaying the account's queued changes on its IMAP server, oldest first,
// one at a time. A change the server refuses (or that failed too often) is
// dropped, reported and its folders synchronised again; a change that
// failed for a passing reason stays queued with one more try counted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/session.h"
#include "imap/typed_data.h"
#include "records/op.h"
#include "store/db/connection.h"
#include "sync/sync_context.h"
#include "sync/sync_outcome.h"

namespace tw::sync {

// The most UIDs one command names.
inline constexpr std::size_t uid_chunk_size = 400;
// A change whose tries exceed this is dropped at its next failure.
inline constexpr std::int64_t max_retried_tries = 7;

// The flag text as it goes to the server: the five system flags when
// spelled exactly, otherwise a keyword of that text.
std::string imap_flag(std::string_view flag);

// The Message-ID without control characters (U+0000-U+001F, U+007F-U+009F),
// double quotes and backslashes, fit for a quoted SEARCH string.
std::string clean_message_id(std::string_view message_id);

// One resolved target: its UID in the selected folder and the Message-ID
// it was named by, when known.
struct ResolvedUid {
    std::uint32_t uid = 0;
    std::optional<std::string> message_id;
};

// The UIDs the targets name in the selected folder, in target order: a
// target's own UID when `trust_uids` (taken as it is), else the UIDs a
// SEARCH for its cleaned Message-ID finds. A UID may repeat. Throws the
// SEARCH's ImapError.
std::vector<ResolvedUid> resolve_targets(imap::ImapSession& session, const std::vector<records::Target>& targets,
                                         bool trust_uids = true);
std::vector<std::uint32_t> resolve_target_uids(imap::ImapSession& session,
                                               const std::vector<records::Target>& targets);

// Marks the UIDs \Deleted and expunges them: UID EXPUNGE with UIDPLUS, else
// EXPUNGE. Throws the first failing command's ImapError.
void expunge_uids(imap::ImapSession& session, const imap::ImapCaps& caps, std::string_view uid_set_text);

// Replays every queued change of the account, including those queued while
// it runs. Answers the folders to synchronise next and the changes dropped.
// Throws the error of a change that failed for a passing reason (its tries
// raised, or the change dropped when they were used up) or of the queue's
// own statements (nothing changed then).
SyncOutcome replay_ops(const SyncContext& context, store::db::Connection& connection, imap::ImapSession& session,
                       const imap::ImapCaps& caps, std::int64_t account_id);

}  // namespace tw::sync
