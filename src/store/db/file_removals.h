#pragma once
// Message files follow the transaction of their rows. A file written for a
// new row is named in the transaction's journal first and removed again
// when that row's transaction (or savepoint) rolls back; when the process
// dies before, the next start removes it (store/db/uncommitted_journal.h
// tells why it works so). The files of deleted rows are queued in the table
// file_removals by the same transaction that deletes the rows, and removed
// once it has committed; a removal that a crash cut short stays queued and
// is done at the next start or synchronisation pass, so no file of deleted
// mail outlives its row for long, and none goes while its row may come back.
#include <cstdint>
#include <filesystem>
#include <span>

#include "store/db/connection.h"
#include "store/db/uncommitted_journal.h"

namespace tw::store::db {

// Notes the message files about to be written under `data_dir` for rows of
// the connection's open transaction, so that a rollback removes them, and
// the next start when the process dies first. Outside a transaction the rows
// are already committed and nothing is noted. Throws Error with the
// system's text when they cannot be noted; they must not be written then.
void note_written_files(Connection& connection, const std::filesystem::path& data_dir,
                        std::span<const MessageFileName> names);

// Queues the removal of the files (sealed and older plain) of those stored
// messages that exist; unknown ids are skipped. Call before deleting the
// rows, in the same transaction. Throws Error with the library's text.
void queue_message_file_removals(Connection& connection, std::span<const std::int64_t> message_ids);

// Queues the removal of the account's whole mail folder. Throws Error.
void queue_account_folder_removal(Connection& connection, std::int64_t account_id);

// Tells that removals were queued: inside a transaction their files go when
// it commits; outside one (each statement committed on its own) they go now.
void removals_queued(Connection& connection);

// Removes the files whose removal is queued and committed, and empties the
// queue. A file whose ids name a row again is kept: ids are reused, and the
// new row's file has the same name. Works in chunks, each under the write
// lock, so that no row can take an id while its old file goes. Does nothing
// inside an open transaction or for a connection without a data directory.
// Never throws: a failure is logged and the queue stays for the next time.
void remove_queued_files(Connection& connection) noexcept;

// For the transaction and savepoint guards, right after their changes were
// committed: forgets the written files and removes the queued ones.
void files_committed(Connection& connection) noexcept;

// Removes the files that transactions of ended processes wrote for rows
// that never committed, as their journals name them: a file is kept when a
// row of its account and id exists. Checks and removes under the write
// lock, so no open transaction's file goes. Journals of open transactions
// are passed over. Does nothing inside an open transaction or for a
// connection without a data directory. Never throws: a failure is logged
// and the journal stays for the next time.
void remove_uncommitted_files(Connection& connection) noexcept;

}  // namespace tw::store::db
