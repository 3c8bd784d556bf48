#pragma once
// Stored messages one at a time: writing a new message (its row, its sealed
// file and its search row) and finding where a stored message lives.
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/download_stages.h"
#include "base/worker_pool.h"
#include "records/parsed_message.h"
#include "store/db/connection.h"
#include "store/message_files.h"

namespace tw::store::db {

// A message to be stored.
struct NewMessage {
    std::optional<std::uint32_t> uid{};  // IMAP UID in the target folder, absent when not known
    std::string raw{};                 // the whole message as received or built
    std::int64_t account_id = 0;
    std::int64_t folder_id = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
};

// Where one stored message lives, for the mail actions, drafts and display.
struct MessageLocation {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::int64_t folder_id = 0;
    std::string folder_path{};  // may hold a NUL character (folders on this computer)
    std::string folder_role{};
    std::optional<std::uint32_t> uid{};
    std::optional<std::string> message_id{};
    bool seen = false;
    bool flagged = false;
    bool draft = false;
    bool local = false;  // the folder exists only on this computer

    bool operator==(const MessageLocation&) const = default;
};

// The search row id a message would take first: its date clamped to
// 0 .. 2^42-1 in the high bits, the low 20 bits of its id below. Ids sort by
// date first, which lets the search take the newest matches by rowid.
std::int64_t preferred_fts_id(std::int64_t date, std::int64_t message_id);

// Stores one message: its row from `parsed` (the summary the content
// library's parse_message_fields makes of `message.raw` with the caller's
// fallback date), its sealed file under mail/ of `data_dir`, and its search
// row. Answers the new message id. Opens no transaction: a caller that needs
// all or nothing runs it inside its own, and a failure after the row was
// written leaves that row until the caller rolls back; the rollback (of the
// transaction or of a savepoint begun before) removes the file again. When another message
// already holds the preferred search row id (same clamped date, ids 2^20
// apart), the next free low 20 bits of that same date are taken, so ids
// still sort by date. Throws Error: the library's text, the key cache's
// error or the file system's.
std::int64_t insert_message(Connection& connection, const std::filesystem::path& data_dir, const NewMessage& message,
                            const records::ParsedMessage& parsed);

// One message's texts for the search index, under its search row id.
struct SearchRow {
    std::int64_t fts_id = 0;
    std::string subject{};
    std::string sender{};
    std::string recipients{};
    std::string body{};
    std::string attachments{};
};

// Stores batches of messages, as insert_message does each, inside the
// caller's transaction, one batch after another: a batch's rows go in and
// its sealed files are written on a few threads. The search rows of all
// batches go in at `finish`, in the order of their ids (so the index writes
// them out as one piece, whatever order the mail came in; past 1 MiB of
// text they go in before, a piece at a time), while the last files are
// flushed to disk, since the flushes are what a download waits on most.
// The messages handed to `add` must stay alive until `finish` returned or
// the inserter is gone. Destroy the inserter before the transaction rolls back: its
// destructor waits for every writer, so that none is still writing when
// the rollback removes the files. A batch handed over whole is kept only
// until its files are on disk. `times`, when given, gets the time spent on
// rows, search rows and waiting for the files. The files are written on
// `file_writers` when given (a download hands the same ones to each of its
// inserters), else on threads of the inserter's own.
class MessageInserter {
public:
    MessageInserter(Connection& connection, std::filesystem::path data_dir, DownloadStageTimes* times = nullptr,
                    WorkerPool* file_writers = nullptr);
    MessageInserter(const MessageInserter&) = delete;
    MessageInserter& operator=(const MessageInserter&) = delete;
    ~MessageInserter();

    // Adds one batch; answers the new ids in order. Throws Error: the
    // library's text, the key cache's error; the caller then rolls back.
    std::vector<std::int64_t> add(std::span<const NewMessage> messages,
                                  std::span<const records::ParsedMessage> parsed);
    std::vector<std::int64_t> add(std::vector<NewMessage>&& messages,
                                  std::span<const records::ParsedMessage> parsed);

    // Writes the search rows of every batch, in the order of their ids,
    // while the last files are flushed, then waits until every file added
    // is on disk. Throws the first error once every writer has ended.
    void finish();

private:
    struct PendingFiles {
        std::vector<NewMessage> kept;  // the messages handed over whole
        std::vector<MessageFileContent> contents;
        std::future<void> written;
    };

    // Waits for the batch's writer and keeps its failure, the first one.
    void collect(PendingFiles& files) noexcept;
    // Lets go of the batches whose files are on disk, keeping a failure.
    void release_written();
    std::vector<std::int64_t> add_rows(PendingFiles& files, std::span<const NewMessage> messages,
                                       std::span<const records::ParsedMessage> parsed);
    // Sorts the search rows kept and writes them to the index.
    void write_search_rows();

    Connection& connection_;
    std::filesystem::path data_dir_;
    DownloadStageTimes* times_;
    std::unique_ptr<WorkerPool> own_writers_;
    WorkerPool& writers_;
    std::deque<PendingFiles> pending_;
    // Bytes of search text kept before they are written ahead of `finish`.
    static constexpr std::size_t kSearchTextsKept = 1024 * 1024;
    std::vector<SearchRow> search_rows_;  // of the batches added, written at finish or past the bound
    std::size_t search_bytes_ = 0;
    std::exception_ptr failure_;
};

// Threads that write and flush a download's message files: a few at once
// let the file system combine the flushes.
inline constexpr std::size_t file_writer_threads = 8;

// Stores several messages as one batch of a MessageInserter, finished:
// every file is on disk when it returns. Answers the new ids in order. On
// failure every writer has ended before the error is rethrown; the caller's
// rollback removes the rows and the files written.
std::vector<std::int64_t> insert_messages(Connection& connection, const std::filesystem::path& data_dir,
                                          std::span<const NewMessage> messages,
                                          std::span<const records::ParsedMessage> parsed,
                                          DownloadStageTimes* times = nullptr);

// Where the message lives; absent when there is no such message (deleted
// included). Throws Error with the library's text.
std::optional<MessageLocation> get_message_location(Connection& connection, std::int64_t message_id);

}  // namespace tw::store::db
