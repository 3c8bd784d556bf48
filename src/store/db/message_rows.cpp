#include "store/db/message_rows.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "base/error.h"
#include "store/db/file_removals.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

constexpr int fts_id_low_bits = 20;
constexpr std::int64_t fts_id_low_mask = (std::int64_t{1} << fts_id_low_bits) - 1;
constexpr std::int64_t fts_id_max_date = (std::int64_t{1} << 42) - 1;

constexpr std::string_view insert_row_sql =
    "INSERT INTO messages(account_id, folder_id, uid, message_id, in_reply_to, refs, subject, from_name, "
    "from_addr, to_text, cc_text, date, size, seen, flagged, answered, draft, has_attach, preview) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)";

constexpr std::string_view fts_id_taken_sql =
    "SELECT EXISTS(SELECT 1 FROM messages WHERE fts_id = ?1) OR EXISTS(SELECT 1 FROM msg_fts WHERE rowid = ?1)";

void insert_row(Connection& connection, const NewMessage& message, const records::ParsedMessage& parsed) {
    execute(connection, insert_row_sql,
            {message.account_id, message.folder_id, message.uid, parsed.message_id, parsed.in_reply_to, parsed.refs,
             parsed.subject, parsed.from_name, parsed.from_addr, parsed.to_text, parsed.cc_text, parsed.date,
             message.raw.size(), message.seen, message.flagged, message.answered, message.draft, parsed.has_attach,
             parsed.preview});
}

// The preferred id when it is free, else the next free low bits of the same
// date (wrapping within the date), so the ids keep sorting by date first.
std::int64_t free_fts_id(Connection& connection, std::int64_t date, std::int64_t message_id) {
    const std::int64_t preferred = preferred_fts_id(date, message_id);
    const std::int64_t date_part = preferred & ~fts_id_low_mask;
    for (std::int64_t step = 0; step <= fts_id_low_mask; ++step) {
        const std::int64_t candidate = date_part | ((preferred + step) & fts_id_low_mask);
        if (!query_one(connection, fts_id_taken_sql, {candidate}, read_boolean)) return candidate;
    }
    throw Error("There is no free search row for another message of that date");
}

void insert_search_row(Connection& connection, const SearchRow& row) {
    execute(connection,
            "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
            {row.fts_id, row.subject, row.sender, row.recipients, row.body, row.attachments});
}

std::size_t search_text_size(const SearchRow& row) {
    return row.subject.size() + row.sender.size() + row.recipients.size() + row.body.size() + row.attachments.size();
}

SearchRow search_row_of(std::int64_t fts_id, const records::ParsedMessage& parsed) {
    return {fts_id,
            parsed.subject,
            parsed.from_name + " " + parsed.from_addr,
            parsed.to_text + " " + parsed.cc_text,
            parsed.body,
            parsed.attachment_names};
}

struct RowIds {
    std::int64_t id = 0;
    std::int64_t fts_id = 0;
};

RowIds insert_row_with_search_id(Connection& connection, const NewMessage& message,
                                 const records::ParsedMessage& parsed) {
    insert_row(connection, message, parsed);
    const std::int64_t id = connection.last_insert_rowid();
    const std::int64_t fts_id = free_fts_id(connection, parsed.date, id);
    execute(connection, "UPDATE messages SET fts_id = ?1 WHERE id = ?2", {fts_id, id});
    return {id, fts_id};
}

// The search index keeps new rows in memory and writes them out at the
// commit; a savepoint makes it write them now, while the files are still
// being flushed, instead of after them.
void flush_search_rows(Connection& connection) {
    connection.execute_batch("SAVEPOINT search_rows; RELEASE search_rows");
}

MessageLocation read_location(const Row& row) {
    return {
        .id = row.integer(0),
        .account_id = row.integer(1),
        .folder_id = row.integer(2),
        .folder_path = row.text(3),
        .folder_role = row.text(4),
        .uid = row.optional_uid(5),
        .message_id = row.optional_text(6),
        .seen = row.boolean(7),
        .flagged = row.boolean(8),
        .draft = row.boolean(9),
        .local = row.boolean(10),
    };
}

}  // namespace

std::int64_t preferred_fts_id(std::int64_t date, std::int64_t message_id) {
    const std::int64_t clamped = std::clamp<std::int64_t>(date, 0, fts_id_max_date);
    return (clamped << fts_id_low_bits) | (message_id & fts_id_low_mask);
}

std::int64_t insert_message(Connection& connection, const std::filesystem::path& data_dir, const NewMessage& message,
                            const records::ParsedMessage& parsed) {
    const RowIds ids = insert_row_with_search_id(connection, message, parsed);
    const MessageFileName name{message.account_id, ids.id};
    note_written_files(connection, data_dir, std::span(&name, 1));
    write_message_file(data_dir, message.account_id, ids.id, message.raw);
    insert_search_row(connection, search_row_of(ids.fts_id, parsed));
    return ids.id;
}

MessageInserter::MessageInserter(Connection& connection, std::filesystem::path data_dir, DownloadStageTimes* times,
                                 WorkerPool* file_writers)
    : connection_(connection),
      data_dir_(std::move(data_dir)),
      times_(times),
      own_writers_(file_writers ? nullptr : std::make_unique<WorkerPool>(file_writer_threads, "tg-files")),
      writers_(file_writers ? *file_writers : *own_writers_) {}

MessageInserter::~MessageInserter() {
    for (auto& files : pending_)
        if (files.written.valid()) files.written.wait();
}

std::vector<std::int64_t> MessageInserter::add(std::span<const NewMessage> messages,
                                               std::span<const records::ParsedMessage> parsed) {
    release_written();
    return add_rows(pending_.emplace_back(), messages, parsed);
}

std::vector<std::int64_t> MessageInserter::add(std::vector<NewMessage>&& messages,
                                               std::span<const records::ParsedMessage> parsed) {
    release_written();
    auto& files = pending_.emplace_back();
    files.kept = std::move(messages);
    return add_rows(files, files.kept, parsed);
}

std::vector<std::int64_t> MessageInserter::add_rows(PendingFiles& files, std::span<const NewMessage> messages,
                                                    std::span<const records::ParsedMessage> parsed) {
    if (messages.size() != parsed.size()) throw Error("Each message to store needs its parsed summary");
    std::vector<RowIds> ids;
    ids.reserve(messages.size());
    {
        const DownloadStageTimer timer(times_, DownloadStage::rows);
        for (std::size_t at = 0; at < messages.size(); ++at)
            ids.push_back(insert_row_with_search_id(connection_, messages[at], parsed[at]));
        // Noted here, before the writers start: a rollback removes them all,
        // and so does the next start when the process dies first.
        std::vector<MessageFileName> names;
        names.reserve(messages.size());
        for (std::size_t at = 0; at < messages.size(); ++at) names.push_back({messages[at].account_id, ids[at].id});
        note_written_files(connection_, data_dir_, names);
    }
    files.contents.reserve(messages.size());
    for (std::size_t at = 0; at < messages.size(); ++at)
        files.contents.push_back({messages[at].account_id, ids[at].id, messages[at].raw});
    files.written = writers_.submit(
        [this, contents = std::span(files.contents)] { write_message_files(data_dir_, contents, writers_); });
    {
        const DownloadStageTimer timer(times_, DownloadStage::search_rows);
        for (std::size_t at = 0; at < messages.size(); ++at) {
            search_rows_.push_back(search_row_of(ids[at].fts_id, parsed[at]));
            search_bytes_ += search_text_size(search_rows_.back());
        }
        // The texts kept are bounded: past the bound they go in now, in a
        // piece of their own, so a transaction of large texts does not hold
        // them all in memory.
        if (search_bytes_ > kSearchTextsKept) write_search_rows();
    }
    std::vector<std::int64_t> out;
    out.reserve(ids.size());
    for (const auto& row : ids) out.push_back(row.id);
    return out;
}

// A batch whose rows failed has no writer.
void MessageInserter::collect(PendingFiles& files) noexcept {
    if (!files.written.valid()) return;
    try {
        files.written.get();
    } catch (...) {
        if (!failure_) failure_ = std::current_exception();
    }
}

void MessageInserter::release_written() {
    const auto written = [](const PendingFiles& files) {
        return !files.written.valid() || files.written.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    while (!pending_.empty() && written(pending_.front())) {
        collect(pending_.front());
        pending_.pop_front();
    }
}

void MessageInserter::write_search_rows() {
    // The index writes out what it collected whenever a row id is lower
    // than the one before, as a segment of its own that later merges
    // rewrite; mail does not arrive in date order, so in arrival order one
    // transaction would make many small segments.
    std::ranges::sort(search_rows_, {}, &SearchRow::fts_id);
    for (const auto& row : search_rows_) insert_search_row(connection_, row);
    search_rows_.clear();
    search_bytes_ = 0;
}

void MessageInserter::finish() {
    {
        const DownloadStageTimer timer(times_, DownloadStage::search_rows);
        write_search_rows();
        flush_search_rows(connection_);
    }
    const DownloadStageTimer timer(times_, DownloadStage::file_wait);
    for (auto& files : pending_) collect(files);
    pending_.clear();
    if (failure_) std::rethrow_exception(failure_);
}

std::vector<std::int64_t> insert_messages(Connection& connection, const std::filesystem::path& data_dir,
                                          std::span<const NewMessage> messages,
                                          std::span<const records::ParsedMessage> parsed,
                                          DownloadStageTimes* times) {
    MessageInserter inserter(connection, data_dir, times);
    auto ids = inserter.add(messages, parsed);
    inserter.finish();
    return ids;
}

std::optional<MessageLocation> get_message_location(Connection& connection, std::int64_t message_id) {
    return query_row(connection,
                     "SELECT m.id, m.account_id, m.folder_id, f.path, f.role, m.uid, m.message_id, m.seen, "
                     "m.flagged, m.draft, f.local FROM messages m JOIN folders f ON f.id = m.folder_id "
                     "WHERE m.id = ?1",
                     {message_id}, read_location);
}

}  // namespace tw::store::db
