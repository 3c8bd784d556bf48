#pragma once
// Bringing one server folder of an account in step with the server: a
// UIDVALIDITY reset, flags and deletions made elsewhere, Message-ID matches
// for messages stored without UID, and downloads of new messages in bounded
// batches, each stored whole or not at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imap/session.h"
#include "imap/typed_data.h"
#include "store/db/connection.h"
#include "sync/sync_context.h"
#include "sync/sync_outcome.h"

namespace tw::sync {

// Flags packed as the database computes them: seen 1, flagged 2,
// answered 4, draft 8.
using PackedFlags = std::uint8_t;
inline constexpr PackedFlags packed_seen = 1;
inline constexpr PackedFlags packed_flagged = 2;
inline constexpr PackedFlags packed_answered = 4;
inline constexpr PackedFlags packed_draft = 8;

// \Seen, \Flagged, \Answered and \Draft packed; other flags are ignored.
PackedFlags pack_flags(const std::vector<std::string>& flags);

inline constexpr std::size_t download_batch_messages = 30;
inline constexpr std::uint64_t download_batch_bytes = 8'000'000;
inline constexpr std::size_t header_match_chunk = 200;

// The end (exclusive) of the download batch that starts at `start`: the
// first entry whatever its size, then more while the batch has fewer than 30
// entries and their sizes together stay at most 8,000,000 bytes.
std::size_t download_batch_end(const std::vector<std::uint64_t>& sizes, std::size_t start);

// Download batches stored in one transaction at most, and their bytes
// together: each commit writes the index pages it touched and a new
// search-index segment whatever the number of messages, so batches share
// one. A batch's text is let go once its files are on disk, so the bytes of
// a group bound its time, not the memory it takes.
inline constexpr std::size_t batches_per_commit = 16;
inline constexpr std::uint64_t commit_group_bytes = 32'000'000;

// The end (exclusive) of the group of download batches, by their sizes in
// bytes, stored in one transaction from batch `start` on. The download's
// first batch is stored alone, so that its messages show at once; later
// ones group: the batch at `start` whatever its size, then more while the
// group has fewer than batches_per_commit batches and their bytes together
// stay at most commit_group_bytes.
std::size_t commit_group_end(const std::vector<std::uint64_t>& batch_bytes, std::size_t start);

// True when changes of the account wait in the queue; a database error
// reads as false.
bool has_pending_ops(store::db::Connection& connection, std::int64_t account_id);

// Synchronises the folder (a server folder of the account). Answers the
// folders touched by replays run between download batches, and the changes
// they dropped. A missing folder row answers nothing. Throws the first
// error: committed work (UIDVALIDITY, deletions, flags, matches, whole
// batches) stays, the batch in progress is rolled back.
SyncOutcome sync_folder(const SyncContext& context, store::db::Connection& connection, imap::ImapSession& session,
                        const imap::ImapCaps& caps, std::int64_t account_id, std::int64_t folder_id);

}  // namespace tw::sync
