/*
 * Runs a whole backup: it gathers accounts, local folders and settings from the database, then
 * streams the header, the messages folder by folder and the end record into a backup writer. An
 * exception at any point destroys the writer, which removes its temporary file, and the target is
 * not replaced before finish_backup_writer.
 */
#include "archive/jobs/backup_job.h"

#include "archive/backup_records.h"
#include "archive/backup_writer.h"
#include "archive/jobs/backup_settings.h"
#include "base/error.h"
#include "base/utf8.h"
#include "store/db/accounts.h"
#include "store/db/archive_rows.h"
#include "store/db/folders.h"
#include "store/db/lookups.h"
#include "store/message_files.h"

namespace tw::archive::jobs {
namespace db = store::db;

namespace {

struct BackupContent {
    BackupHeaderContent header;
    // Used for progress reports only; the end record carries the number actually written.
    std::uint64_t total = 0;
};

BackupContent collect(db::Connection& connection) {
    BackupContent content;
    content.header.accounts = db::list_accounts(connection);
    for (auto& folder : db::list_folders(connection, std::nullopt))
        if (folder.local) content.header.folders.push_back({folder.id, folder.account_id, std::move(folder.name)});
    content.header.settings = travelling_settings(connection);
    content.total = static_cast<std::uint64_t>(db::query_local_message_count(connection));
    return content;
}

// An unreadable message ends the backup with an error that names its id.
std::string read_stored_message(const std::filesystem::path& data_dir, const db::ExportRow& row) {
    try {
        return store::read_message_file(data_dir, row.account_id, row.id);
    } catch (const std::exception&) {
        throw Error("message " + std::to_string(row.id) + " could not be read");
    }
}

// A query that fails with Error counts as not answered, so a lost flag does not end the backup.
bool answered(db::Connection& connection, std::int64_t message_id) {
    try {
        return db::query_message_answered(connection, message_id).value_or(false);
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

bool backup_password_long_enough(std::string_view password) {
    // Counts decoded characters: eight times "é" is sixteen bytes but counts as eight.
    return utf8::decode(password).size() >= min_backup_password_characters;
}

nlohmann::json run_backup(const BackupArgs& args, JobContext& context) {
    if (!backup_password_long_enough(args.password)) throw Error(short_password_text);
    db::Connection connection = db::open_database(args.database, db::worker_cache_kib);
    // Collected before the writer exists, so a failure here creates no temporary file.
    const BackupContent content = collect(connection);

    BackupWriterPtr writer = create_backup_writer(args.target, args.password, args.costs);
    write_backup_record(*writer, BackupRecordKind::header,
                        backup_header_object(content.header, rfc3339_local(std::chrono::system_clock::now())));
    std::uint64_t written = 0;
    for (const BackupFolder& folder : content.header.folders) {
        for (const db::ExportRow& row : db::export_rows(connection, folder.id)) {
            // Checked between messages, before the next one is read.
            context.check_cancel();
            const std::string raw = read_stored_message(args.data_dir, row);
            // The values are matched by position, and the last three are all bools, so a swap
            // would still compile.
            const BackupMessageInfo info{folder.id, row.date, row.seen, row.flagged, answered(connection, row.id)};
            write_backup_record(*writer, BackupRecordKind::message, backup_message_object(info), raw);
            context.report(++written, content.total, folder.name);
        }
    }
    // Comes after the loops, when `written` is final, and before the stream is closed to further
    // records.
    write_backup_record(*writer, BackupRecordKind::end, backup_end_object(written));
    finish_backup_writer(*writer);
    // A path may hold bytes that are not UTF-8, which the JSON library refuses to write out by
    // default, so the name is made valid first.
    return {{"accounts", content.header.accounts.size()},
            {"file", utf8::make_valid(args.target.string())},
            {"folders", content.header.folders.size()},
            {"messages", written}};
}

}  // namespace tw::archive::jobs
