#include "sync/attachment_indexer.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "content/attachments.h"
#include "content/extract/attachment_text.h"
#include "content/mime_message.h"
#include "store/db/query.h"
#include "store/db/settings.h"
#include "store/message_files.h"

namespace tw::sync {

namespace {

// Rows whose mark failed earlier are left out, so that a batch of them
// cannot come back at once and again.
constexpr const char* pending_sql =
    "SELECT id, account_id, fts_id FROM messages WHERE has_attach = 1 AND att_indexed = 0 "
    "AND id NOT IN (SELECT value FROM json_each(?1)) ORDER BY id DESC LIMIT ?2";

// A column that holds something other than an integer reads as absent.
std::optional<std::int64_t> integer_or_nothing(const store::db::Row& row, int column) {
    try {
        return row.optional_integer(column);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

struct AttachmentIndexer::PendingRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> fts_id;
};

std::string attachment_search_text(const std::vector<content::AttachmentContent>& attachments) {
    std::string text;
    for (const auto& attachment : attachments) {
        text += attachment.name;
        text += ' ';
        if (attachment.data.size() > extraction_size_limit) continue;
        if (const auto extracted = content::extract_attachment_text(attachment.name, attachment.mime, attachment.data)) {
            text += *extracted;
            text += ' ';
        }
    }
    return text;
}

AttachmentIndexer::AttachmentIndexer(store::db::Connection& connection, std::filesystem::path data_dir)
    : connection_(connection), data_dir_(std::move(data_dir)) {}

bool AttachmentIndexer::enabled() { return store::db::get_setting(connection_, index_attachments_key) == "1"; }

std::vector<AttachmentIndexer::PendingRow> AttachmentIndexer::pending_rows() {
    const std::string skipped = nlohmann::json(unmarked_).dump();
    try {
        return store::db::query_list(connection_, pending_sql,
                                     {skipped, indexer_batch_size},
                                     [](const store::db::Row& row) {
                                         return PendingRow{row.integer(0), integer_or_nothing(row, 1),
                                                           integer_or_nothing(row, 2)};
                                     });
    } catch (const Error&) {
        return {};
    }
}

std::optional<std::string> AttachmentIndexer::search_text_of(std::int64_t account_id, std::int64_t message_id) {
    try {
        const std::string raw = store::read_message_file(data_dir_, account_id, message_id);
        const auto message = content::parse_message(raw);
        if (!message) return std::nullopt;
        return attachment_search_text(content::message_attachments(*message));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool AttachmentIndexer::mark_done(std::int64_t message_id) {
    try {
        store::db::execute(connection_, "UPDATE messages SET att_indexed = 1 WHERE id = ?1", {message_id});
        return true;
    } catch (const Error&) {
        return false;
    }
}

void AttachmentIndexer::index_row(const PendingRow& row) {
    // Without its account or search row there is nothing to read or to fill;
    // the row is marked anyway so that it stops coming back.
    if (row.account_id && row.fts_id) {
        if (const auto text = search_text_of(*row.account_id, row.id)) {
            try {
                store::db::execute(connection_, "UPDATE msg_fts SET attachments = ?1 WHERE rowid = ?2",
                                   {*text, *row.fts_id});
            } catch (const Error&) {
            }
        }
    }
    if (!mark_done(row.id)) unmarked_.insert(row.id);
}

std::size_t AttachmentIndexer::index_batch() {
    const auto rows = pending_rows();
    for (const auto& row : rows) index_row(row);
    return rows.size();
}

void AttachmentIndexer::retry_unmarked() {
    for (auto it = unmarked_.begin(); it != unmarked_.end();) {
        if (mark_done(*it))
            it = unmarked_.erase(it);
        else
            ++it;
    }
}

void attachment_indexer(SyncContext context, RequestReceiver wake, std::chrono::milliseconds wait) {
    std::optional<store::db::Connection> connection;
    try {
        connection.emplace(store::db::open_database(context.db_path, store::db::worker_cache_kib));
    } catch (const std::exception&) {
        return;
    }
    AttachmentIndexer indexer(*connection, context.data_dir);
    for (;;) {
        while (indexer.enabled() && indexer.index_batch() > 0) {
        }
        if (wake.receive_for(wait).status == ReceiveStatus::closed) return;
        // Wakes that piled up during the work are answered by the batches to come.
        while (wake.try_receive()) {
        }
        indexer.retry_unmarked();
    }
}

}  // namespace tw::sync
