#pragma once
// Search inside attachments: while the user has it switched on, a background
// thread replaces each message's attachment-name search text with the names
// and the extracted text of its attachments, newest messages first, a small
// batch at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/attachment.h"
#include "store/db/connection.h"
#include "sync/request_channel.h"
#include "sync/sync_context.h"

namespace tw::sync {

inline constexpr const char* index_attachments_key = "index_attachments";
inline constexpr std::size_t indexer_batch_size = 20;
// Larger attachments contribute their name only.
inline constexpr std::size_t extraction_size_limit = 31'457'280;

// Each attachment's name and a space, then its extracted text and a space
// when it has any, in order.
std::string attachment_search_text(const std::vector<content::AttachmentContent>& attachments);

// The indexer's work on its own connection. Messages it took but could not
// mark as done are remembered, so a mark that keeps failing costs one try
// per wait instead of a loop that re-reads the same rows.
class AttachmentIndexer {
public:
    AttachmentIndexer(store::db::Connection& connection, std::filesystem::path data_dir);

    // True only when the setting is exactly "1"; a setting that cannot be
    // read counts as off.
    bool enabled();

    // Indexes the newest pending messages, at most one batch of them, and
    // marks each done, also when its file cannot be read or parsed. Returns
    // how many messages it took; 0 when nothing is left (or the pending rows
    // cannot be listed), after which the caller waits.
    std::size_t index_batch();

    // Tries again to mark the messages whose mark failed earlier.
    void retry_unmarked();

    const std::set<std::int64_t>& unmarked() const { return unmarked_; }

private:
    struct PendingRow;
    std::vector<PendingRow> pending_rows();
    std::optional<std::string> search_text_of(std::int64_t account_id, std::int64_t message_id);
    void index_row(const PendingRow& row);
    bool mark_done(std::int64_t message_id);

    store::db::Connection& connection_;
    std::filesystem::path data_dir_;
    std::set<std::int64_t> unmarked_;
};

// Body of the thread "tg-indexer": indexes batch after batch while the
// setting is on, then waits for a wake message or at most `wait`; ends when
// the wake channel closes or its database cannot be opened. Never throws and
// reports nothing.
void attachment_indexer(SyncContext context, RequestReceiver wake, std::chrono::milliseconds wait);

}  // namespace tw::sync
