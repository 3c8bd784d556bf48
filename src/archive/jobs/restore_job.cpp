/*
 * Runs a restore from one backup file into the store. The header record comes first and sets up
 * accounts, settings and folders; the records after it are then read one at a time until the end
 * record. Each message is matched by Message-ID against the ids of its target folder and either
 * counted as already here or put in the batch, which decides when rows are written. The answer is
 * made from the counters once the last batch is written.
 */
#include "archive/jobs/restore_job.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_set>

#include "archive/backup_reader.h"
#include "archive/backup_records.h"
#include "archive/jobs/backup_settings.h"
#include "archive/jobs/job_text.h"
#include "archive/jobs/restore_setup.h"
#include "base/error.h"
#include "content/message_fields.h"
#include "store/db/archive_rows.h"

namespace tw::archive::jobs {
namespace fs = std::filesystem;
namespace db = store::db;

namespace {

std::uint64_t backup_file_size(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw Error(error.message());
    // An empty file counts as 1 byte, so the total given to the progress report is never zero.
    return std::max<std::uint64_t>(size, 1);
}

class Restorer {
public:
    // Members are set in the order they are declared: a backup that cannot be sized or opened
    // throws before the database is opened, and batch_ needs connection_ to exist already.
    Restorer(const RestoreArgs& args, JobContext& context)
        : args_(args),
          context_(context),
          total_(backup_file_size(args.backup)),
          reader_(open_backup_reader(args.backup, args.password)),
          connection_(db::open_database(args.database, db::worker_cache_kib)),
          batch_(connection_, args.data_dir, args.batch) {}

    nlohmann::json run() {
        // Read outside next_record(), so a fault in the header is thrown as it came, without a
        // count of restored messages.
        const BackupHeaderContent header = read_backup_header(read_backup_record(*reader_));
        accounts_ = restore_accounts(connection_, header.accounts);
        restore_settings(connection_, header.settings);
        // Needs accounts_.ids, so the accounts must be restored first.
        places_ = restore_folders(connection_, header.folders, accounts_.ids);
        context_.check_cancel();
        for (;;) {
            BackupRecord record = next_record();
            if (record.kind == static_cast<std::uint8_t>(BackupRecordKind::end)) break;
            if (record.kind == static_cast<std::uint8_t>(BackupRecordKind::message)) restore_message(record);
            // A cancel thrown here leaves the held messages unwritten; batches written earlier
            // stay.
            context_.check_cancel();
        }
        batch_.write();
        return {{"accounts_added", accounts_.added},
                {"already_here", already_here_},
                {"folders", places_.size()},
                {"messages", messages_},
                {"need_password", accounts_.need_password}};
    }

private:
    // Damage keeps what came before it, and says how much that was.
    BackupRecord next_record() {
        try {
            return read_backup_record(*reader_);
        } catch (const Error& error) {
            // messages_ also counts the messages still held, so they must be written before the
            // report names that number. If this write throws, its error goes out in place of the
            // report.
            batch_.write();
            throw Error(damage_report(error.message(), messages_));
        }
    }

    void restore_message(BackupRecord& record) {
        const BackupMessageInfo info = read_backup_message(record.value);
        const auto place = info.folder ? places_.find(*info.folder) : places_.end();
        // A message with no folder, or whose folder was given no place, is passed over and enters
        // neither counter.
        if (place == places_.end()) return;
        std::unordered_set<std::string>& ids = ids_in(place->second.folder_id);
        records::ParsedMessage parsed = content::parse_message_fields(record.data, info.date);
        const auto message_id = message_id_of(parsed);
        if (message_id && ids.contains(*message_id)) {
            ++already_here_;
        } else {
            // Noted at once, before the row is written, so a second copy in the same backup is
            // found too: two records with one new id in one folder give messages_ 1 and
            // already_here_ 1.
            if (message_id) ids.insert(*message_id);
            batch_.add({.raw = std::move(record.data),
                        .account_id = place->second.account_id,
                        .folder_id = place->second.folder_id,
                        .seen = info.seen,
                        .flagged = info.flagged,
                        .answered = info.answered},
                       std::move(parsed));
            ++messages_;
        }
        // Duplicates count here as well, so a long run of them still brings the batch to its
        // limits.
        batch_.processed();
        context_.report(bytes_read(*reader_), total_, message_count_text(messages_ + already_here_));
    }

    std::unordered_set<std::string>& ids_in(std::int64_t folder_id) {
        auto found = ids_.find(folder_id);
        // The store is asked once per folder; after that the set is kept up to date by
        // restore_message(). References into a std::map stay valid when other folders are added.
        if (found == ids_.end()) found = ids_.emplace(folder_id, db::folder_message_ids(connection_, folder_id)).first;
        return found->second;
    }

    const RestoreArgs& args_;
    JobContext& context_;
    std::uint64_t total_;
    BackupReaderPtr reader_;
    db::Connection connection_;
    MessageBatch batch_;
    RestoredAccounts accounts_;
    std::map<std::int64_t, FolderPlace> places_;
    // Keyed by the folder's id here, not by its id in the backup.
    std::map<std::int64_t, std::unordered_set<std::string>> ids_;
    std::uint64_t messages_ = 0;
    std::uint64_t already_here_ = 0;
};

}  // namespace

std::string damage_report(const std::string& damage, std::uint64_t restored) {
    return damage + " " + message_count_text(restored) + (restored == 1 ? " was" : " were") +
           " restored before the damage.";
}

nlohmann::json restore_backup(const RestoreArgs& args, JobContext& context) {
    return Restorer(args, context).run();
}

}  // namespace tw::archive::jobs
