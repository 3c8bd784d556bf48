/*
 * Turns the chosen folder ids into files under one new root. run() resolves the ids and counts
 * their messages, which gives progress its total, and export_folder() then walks the rows of one
 * folder at a time, writing a file per message or one mbox for all of them. Both forms get their
 * bytes from next_message(), which also looks for a cancellation and keeps the counters behind the
 * progress figures and the final answer.
 */
#include "archive/jobs/export_job.h"

#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "archive/export_names.h"
#include "archive/mbox_writer.h"
#include "archive/private_file.h"
#include "archive/whole_file.h"
#include "base/error.h"
#include "base/unix_time.h"
#include "base/utf8.h"
#include "store/db/accounts.h"
#include "store/db/archive_rows.h"
#include "store/db/folders.h"
#include "store/message_files.h"

namespace tw::archive::jobs {
namespace fs = std::filesystem;
namespace db = store::db;

namespace {

// Uses the error_code overload so that a failure leaves as FileError with the system's text, not
// as a filesystem_error. A directory that already exists is no error.
void make_directories(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw FileError(error.message());
}

ExportFolderName folder_naming(const records::FolderInfo& folder) {
    return {folder.local, folder.name, folder.role, folder.delim.value_or("")};
}

class Exporter {
public:
    Exporter(const ExportArgs& args, JobContext& context)
        : args_(args), context_(context), connection_(db::open_database(args.database, db::worker_cache_kib)) {}

    nlohmann::json run() {
        std::map<std::int64_t, std::string> account_names;
        for (const auto& account : db::list_accounts(connection_)) account_names[account.id] = account.name;
        std::vector<records::FolderInfo> folders;
        std::vector<std::int64_t> folder_ids;
        for (const std::int64_t id : args_.folder_ids) {
            // Ids that find no folder drop out here, before counting, so they add nothing to
            // total_ or to the number of folders answered.
            if (auto folder = db::get_folder(connection_, id)) {
                folder_ids.push_back(folder->id);
                folders.push_back(std::move(*folder));
            }
        }
        total_ = db::count_folder_messages(connection_, folder_ids);
        root_ = unique_path(args_.destination / export_root_name(unix_now()));
        for (const auto& folder : folders) {
            const auto account = account_names.find(folder.account_id);
            if (account == account_names.end()) continue;
            export_folder(folder, export_name_parts(account->second, folder_naming(folder)));
        }
        // handled_ includes the messages that could not be read, so 10 handled with 2 missing
        // answers 8 messages.
        return {{"folder", utf8::make_valid(root_.string())},
                {"folders", folders.size()},
                {"messages", handled_ - missing_},
                {"missing", missing_}};
    }

private:
    void export_folder(const records::FolderInfo& folder, const std::vector<std::string>& parts) {
        const std::string label = export_folder_label(parts);
        const std::vector<db::ExportRow> rows = db::export_rows(connection_, folder.id);
        if (args_.eml) {
            const fs::path directory = eml_folder_directory(root_, parts);
            make_directories(directory);
            for (const auto& row : rows) {
                if (const auto raw = next_message(row)) write_eml(directory, row, *raw);
                // Reported for an unreadable message as well, because next_message() has already
                // counted it and total_ includes it.
                context_.report(handled_, total_, label);
            }
            return;
        }
        const MboxLocation location = mbox_folder_location(root_, parts);
        make_directories(location.directory);
        // Opened before the rows are looked at, so a folder without messages still gets its mbox
        // file. An exception in the loop skips finish(), and the file then never takes its final
        // name.
        WholeFileWriter file(location.directory / location.file_name, temporary_names_);
        for (const auto& row : rows) {
            if (const auto raw = next_message(row))
                file.out().write(write_mbox_message(row.from_addr, row.date, *raw, row.seen, row.flagged));
            context_.report(handled_, total_, label);
        }
        // One sync a folder costs little beside its messages.
        file.finish(Durability::power_cut);
    }

    // The stored bytes, or none for a message whose file cannot be read.
    std::optional<std::string> next_message(const db::ExportRow& row) {
        // Stands before the try, whose handler turns an exception into a missing message; a
        // cancellation has to get past it to end the job.
        context_.check_cancel();
        ++handled_;
        try {
            return store::read_message_file(args_.data_dir, row.account_id, row.id);
        } catch (const std::exception&) {
            ++missing_;
            return std::nullopt;
        }
    }

    // Not synced: a sync for every message would make a large export wait
    // on the disk once a message.
    void write_eml(const fs::path& directory, const db::ExportRow& row, const std::string& raw) {
        WholeFileWriter file(directory / (eml_base_name(row.date, row.subject) + ".eml"), temporary_names_);
        file.out().write(raw);
        file.finish(Durability::process_end);
    }

    // References are enough here: run_export() creates, runs and destroys the Exporter in one
    // expression, while both arguments are still alive.
    const ExportArgs& args_;
    JobContext& context_;
    db::Connection connection_;
    fs::path root_;
    TemporaryNames temporary_names_;
    std::uint64_t total_ = 0;
    std::uint64_t handled_ = 0;
    std::uint64_t missing_ = 0;
};

}  // namespace

nlohmann::json run_export(const ExportArgs& args, JobContext& context) { return Exporter(args, context).run(); }

}  // namespace tw::archive::jobs
