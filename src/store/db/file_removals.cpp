/*
 * Deletes message files in step with the rows that name them, from two sources: the file_removals
 * table, filled when rows are deleted, and the journals of writes whose transaction has ended.
 * Callers queue removals and then call removals_queued, which works at once or, inside a
 * transaction, leaves a flag for files_committed to act on. Both kinds of removal check under a
 * transaction whether an id is in use before they touch its file. Errors end in a diagnostic, not
 * in the caller, because the work can be taken up again later.
 */
#include "store/db/file_removals.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "store/db/account_scope.h"
#include "store/db/query.h"
#include "store/db/transaction.h"
#include "store/message_files.h"
#include "store/store_layout.h"

namespace tw::store::db {
namespace {

constexpr int removal_chunk = 400;

struct QueuedRemoval {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::optional<std::int64_t> message_id{};  // none: the account's whole mail folder
    bool in_use = false;                       // the ids name a row again
};

// A message id in use again by the same account has its file at the same
// path; an account id in use again has its folder at the same path.
constexpr std::string_view queued_chunk_sql =
    "SELECT r.id, r.account_id, r.message_id, CASE WHEN r.message_id IS NULL "
    "THEN EXISTS(SELECT 1 FROM accounts a WHERE a.id = r.account_id) "
    "ELSE EXISTS(SELECT 1 FROM messages m WHERE m.id = r.message_id AND m.account_id = r.account_id) END "
    "FROM file_removals r ORDER BY r.id LIMIT ?1";

void remove_files_of(const std::filesystem::path& data_dir, const QueuedRemoval& removal) {
    // The file or folder now belongs to a living row and stays; the caller still drops the queue
    // entry.
    if (removal.in_use) return;
    if (removal.message_id) {
        remove_message_file(data_dir, removal.account_id, *removal.message_id);
        return;
    }
    std::error_code ignored;
    // Takes the folder with everything in it, including files that no queue entry names.
    std::filesystem::remove_all(data_dir / mail_folder_name / std::to_string(removal.account_id), ignored);
}

// Removes one chunk of queued files and their queue rows; false when the
// queue was empty.
bool remove_queued_chunk(Connection& connection) {
    // Reading which ids are in use and deleting their files share one transaction, so no other
    // connection can give an id to a new row in between.
    Transaction transaction(connection);
    const auto chunk = query_list(connection, queued_chunk_sql, {removal_chunk}, [](const Row& row) {
        return QueuedRemoval{row.integer(0), row.integer(1), row.optional_integer(2), row.boolean(3)};
    });
    if (chunk.empty()) return false;
    std::vector<std::int64_t> done;
    for (const auto& removal : chunk) {
        remove_files_of(connection.data_dir(), removal);
        done.push_back(removal.id);
    }
    // The entries go after the files: a crash before the commit leaves them queued and the removal
    // is repeated, while the other order could forget files that still exist.
    execute(connection, "DELETE FROM file_removals WHERE id IN (" + joined_ids(done) + ")", {}, Caching::once);
    transaction.commit();
    return true;
}

// Removes the files of the names that no row owns. Under the write lock:
// any transaction that inserted rows has ended, and none can take an id
// meanwhile.
void remove_unowned_files(Connection& connection, std::span<const MessageFileName> names) {
    Transaction transaction(connection);
    std::vector<std::int64_t> ids;
    for (const MessageFileName& name : names) ids.push_back(name.message_id);
    const auto owned = query_list(
        connection, "SELECT account_id, id FROM messages WHERE id IN (" + joined_ids(ids) + ")", {},
        [](const Row& row) { return MessageFileName{row.integer(0), row.integer(1)}; }, Caching::once);
    // The query matches by message id alone, so the account is compared here: a row of account 2
    // with id 7 does not keep the file of account 1 with id 7.
    for (const MessageFileName& name : names)
        if (std::find(owned.begin(), owned.end(), name) == owned.end())
            remove_written_message_file(connection.data_dir(), name.account_id, name.message_id);
    transaction.commit();
}

}  // namespace

void note_written_files(Connection& connection, const std::filesystem::path& data_dir,
                        std::span<const MessageFileName> names) {
    if (connection.in_transaction()) connection.transaction_files().will_write(data_dir, names);
}

void queue_message_file_removals(Connection& connection, std::span<const std::int64_t> message_ids) {
    // Must run before the messages are deleted, since the account id is read from their rows; an
    // id without a row queues nothing.
    for (const std::span<const std::int64_t> chunk : id_chunks(message_ids))
        execute(connection,
                "INSERT INTO file_removals(account_id, message_id) SELECT account_id, id FROM messages WHERE id IN (" +
                    joined_ids(chunk) + ")",
                {}, Caching::once);
}

void queue_account_folder_removal(Connection& connection, std::int64_t account_id) {
    // The NULL message id stands for the whole folder. If the account's row still exists when the
    // queue is worked off, the folder is kept and the entry dropped.
    execute(connection, "INSERT INTO file_removals(account_id, message_id) VALUES(?1, NULL)", {account_id});
}

void removals_queued(Connection& connection) {
    // Inside a transaction the files must wait: a rollback would bring the rows back, but not
    // their files.
    if (connection.in_transaction())
        connection.transaction_files().note_queued_removals();
    else
        remove_queued_files(connection);
}

void remove_queued_files(Connection& connection) noexcept {
    // Each chunk opens a transaction of its own, so none may be open here. Without a data
    // directory the paths would be relative to the working directory.
    if (connection.data_dir().empty() || connection.in_transaction()) return;
    try {
        // A plain read first, so that the usual empty queue costs no write transaction.
        if (!query_one(connection, "SELECT EXISTS(SELECT 1 FROM file_removals)", {}, read_boolean)) return;
        // Each chunk commits separately, so a failure undoes the queue changes of the current one
        // alone. With 401 entries the calls take 400, then 1, and the third finds nothing and ends
        // the loop.
        while (remove_queued_chunk(connection)) {
        }
    } catch (const std::exception& error) {
        log_diagnostic(std::string("the files of deleted mail are removed later: ") + error.what());
    }
}

void files_committed(Connection& connection) noexcept {
    // Read before settled(), so the decision below does not depend on what that call leaves of the
    // flag.
    const bool queued = connection.transaction_files().removals_queued();
    connection.transaction_files().settled();
    if (queued) remove_queued_files(connection);
}

void remove_uncommitted_files(Connection& connection) noexcept {
    if (connection.data_dir().empty() || connection.in_transaction()) return;
    try {
        for (EndedJournal& journal : take_ended_journals(connection.data_dir())) {
            const std::span<const MessageFileName> names = journal.names();
            constexpr std::size_t chunk = removal_chunk;
            // The last piece is cut to what remains: 900 names are handled as 400, 400 and 100.
            for (std::size_t at = 0; at < names.size(); at += chunk)
                remove_unowned_files(connection, names.subspan(at, std::min(chunk, names.size() - at)));
            // Reached once every name of the journal has been handled; an exception above skips
            // it, so the journal is not removed here with names still open.
            journal.remove();
        }
    } catch (const std::exception& error) {
        log_diagnostic(std::string("the files of unfinished writes are removed later: ") + error.what());
    }
}

}  // namespace tw::store::db
