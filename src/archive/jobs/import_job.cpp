/*
 * Brings messages from the chosen files into one local folder. Construction checks the target and
 * loads the Message-IDs it already holds; run() then goes through the files, and import_file()
 * picks the eml or the mbox path by file name. Both paths end in import_one(), which either counts
 * a duplicate or hands the message to batch_. After the last file, run() writes what the batch
 * still holds.
 */
#include "archive/jobs/import_job.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "archive/import_files.h"
#include "archive/jobs/job_text.h"
#include "archive/line_ends.h"
#include "archive/mbox_flags.h"
#include "archive/mbox_reader.h"
#include "archive/private_file.h"
#include "base/error.h"
#include "content/message_fields.h"
#include "content/mime_message.h"
#include "store/db/archive_rows.h"
#include "store/db/folders.h"

namespace tw::archive::jobs {
namespace fs = std::filesystem;
namespace db = store::db;

namespace {

// Called from the constructor's initialiser list, so an unsuitable folder ends the job before any
// mail file is read.
records::FolderInfo import_target(db::Connection& connection, std::int64_t folder_id) {
    auto folder = db::get_folder(connection, folder_id);
    if (!folder) throw Error(folder_gone_text);
    if (!folder->local) throw Error(import_not_local_text);
    return std::move(*folder);
}

class Importer {
public:
    // total_ is at least 1, so that a choice of nothing but empty files does not report progress
    // against a total of zero.
    Importer(const ImportArgs& args, JobContext& context)
        : args_(args),
          context_(context),
          connection_(db::open_database(args.database, db::worker_cache_kib)),
          folder_(import_target(connection_, args.folder_id)),
          total_(std::max<std::uint64_t>(total_file_size(args.files), 1)),
          ids_(db::folder_message_ids(connection_, folder_.id)),
          batch_(connection_, args.data_dir, args.batch) {}

    nlohmann::json run() {
        for (const fs::path& file : args_.files) import_file(file);
        batch_.write();
        return {{"already_here", already_here_},
                {"folder", folder_.name},
                {"messages", messages_},
                {"unreadable", unreadable_}};
    }

private:
    void import_file(const fs::path& path) {
        const std::string name = import_file_name(path);
        const ImportFileFacts facts = import_file_facts(path);
        if (is_eml_file_name(name)) {
            import_eml(path, name, facts);
        } else {
            import_mbox(path, name, facts);
        }
        // Advanced only once a file is done; within an mbox the position is added on top. With
        // files of 300 and 700 bytes, a message of the second file whose file_bytes is 200 reports
        // 500 of 1000.
        finished_bytes_ += facts.size;
        context_.report(finished_bytes_, total_, name);
    }

    void import_eml(const fs::path& path, const std::string& name, const ImportFileFacts& facts) {
        context_.check_cancel();
        std::optional<std::string> bytes;
        try {
            // Only FileError is swallowed, leaving bytes empty for the test below. The
            // cancellation thrown by the callback passes through and ends the job.
            bytes = read_eml_file(path, [this] { context_.check_cancel(); }, args_.max_message_bytes);
        } catch (const FileError&) {
        }
        // Over the size cap, unreadable, or not a message at all.
        if (!bytes || !content::parse_message(*bytes)) {
            unreadable_.push_back(name);
            return;
        }
        // An eml file goes in as read and not flagged, as no status lines are looked at on this
        // path. The file's modification time is the fallback date.
        import_one(std::move(*bytes), true, false, facts.modified);
    }

    void import_mbox(const fs::path& path, const std::string& name, const ImportFileFacts& facts) {
        std::uint64_t given = 0;
        bool oversized_listed = false;
        const auto take = [&](MboxMessage& message) {
            context_.check_cancel();
            if (message.oversized) {
                unreadable_.push_back(name + " (message " + std::to_string(message.number) + ")");
                oversized_listed = true;
                return;
            }
            // The flags must be taken first, because the next step removes the status lines they
            // are read from.
            const MboxFlags flags = mbox_message_flags(message.bytes);
            remove_mbox_status_lines(message.bytes);
            if (flags.skipped || message.bytes.empty()) return;
            import_one(std::move(message.bytes), flags.seen, flags.flagged, facts.modified);
            // Counts duplicates too, so an mbox whose messages are all in the folder already is
            // not listed as unreadable.
            ++given;
            context_.report(finished_bytes_ + message.file_bytes, total_,
                            name + ": " + message_count_text(messages_ + already_here_));
        };
        try {
            read_mbox(path, take, [this] { context_.check_cancel(); }, {.max_message_bytes = args_.max_message_bytes});
        } catch (const FileError&) {
            // A file that fails before its first message is merely listed and the import goes on
            // with the next one. Once it has given messages, the error ends the job, so a partly
            // read mailbox is not passed over in silence.
            if (given > 0) throw;
            unreadable_.push_back(name);
            return;
        }
        // An mbox already listed for an oversized message is not named a second time. One that
        // holds only messages marked deleted gives nothing and is listed.
        if (given == 0 && !oversized_listed) unreadable_.push_back(name);
    }

    // Parsed before any transaction is open; a duplicate never reaches the
    // store at all.
    void import_one(std::string raw, bool seen, bool flagged, std::int64_t fallback_date) {
        // Line ends are changed before parsing, so that the parsed fields and the stored bytes
        // come from the same text.
        raw = with_crlf_line_ends(std::move(raw));
        records::ParsedMessage parsed = content::parse_message_fields(raw, fallback_date);
        const auto message_id = message_id_of(parsed);
        // A message without a Message-ID cannot be compared and is added each time it is imported.
        if (message_id && ids_.contains(*message_id)) {
            ++already_here_;
        } else {
            // Remembered at once, so a second copy later in the same import is caught too, even
            // while the first still waits in the batch.
            if (message_id) ids_.insert(*message_id);
            batch_.add({.raw = std::move(raw),
                        .account_id = folder_.account_id,
                        .folder_id = folder_.id,
                        .seen = seen,
                        .flagged = flagged},
                       std::move(parsed));
            ++messages_;
        }
        batch_.processed();
    }

    // The order of these members matters, as they are initialised in it: folder_ needs
    // connection_, and ids_ and batch_ need what stands above them.
    const ImportArgs& args_;
    JobContext& context_;
    db::Connection connection_;
    records::FolderInfo folder_;
    std::uint64_t total_;
    std::unordered_set<std::string> ids_;
    MessageBatch batch_;
    std::uint64_t messages_ = 0;
    std::uint64_t already_here_ = 0;
    std::uint64_t finished_bytes_ = 0;
    std::vector<std::string> unreadable_;
};

}  // namespace

nlohmann::json run_import(const ImportArgs& args, JobContext& context) { return Importer(args, context).run(); }

}  // namespace tw::archive::jobs
