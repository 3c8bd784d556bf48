/*
 * Joins the page's commands to the job registry. A command that starts a job checks its input,
 * gets a path from a dialog or from the earlier choice, packs everything into an args struct and
 * passes start() a body that owns it. Picking a backup and restoring it are two separate commands,
 * linked only by the path held in BackupChoice.
 */
#include "archive/jobs/job_commands.h"

#include <ctime>

#include "archive/jobs/backup_job.h"
#include "archive/jobs/export_job.h"
#include "archive/jobs/import_job.h"
#include "archive/jobs/restore_job.h"
#include "base/error.h"
#include "base/unix_time.h"
#include "base/utf8.h"

namespace tw::archive::jobs {
namespace fs = std::filesystem;

namespace {

const FileFilter backup_filter{"Tanglewick backup", {"tanglewick-backup"}};
const FileFilter mail_filter{"Mail (mbox, eml)", {"mbox", "mbx", "eml"}};
const FileFilter all_files_filter{"All files", {"*"}};

// Each job gets a fresh ProgressReporter, so the throttling of an earlier job cannot hold back its
// first report. The body runs after the command has returned, so it must own what it uses and not
// refer to `launch`.
void start(const JobLaunch& launch, const std::string& kind, JobBody body) {
    launch.registry->start_job(kind, std::make_shared<ProgressReporter>(launch.progress), launch.events,
                               std::move(body));
}

}  // namespace

void BackupChoice::set(fs::path path) {
    const std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

// Answers a copy made under the lock, so a later choice does not change the path a restore has
// already taken.
std::optional<fs::path> BackupChoice::get() const {
    const std::lock_guard lock(mutex_);
    return path_;
}

// Allocated once and never deleted, so that the cleanup at program exit cannot take it from a
// thread still using it.
BackupChoice& chosen_backup() {
    static BackupChoice* const choice = new BackupChoice();
    return *choice;
}

std::string suggested_backup_name(std::int64_t now) {
    const std::time_t time = static_cast<std::time_t>(now);
    std::tm parts{};
    // localtime_r writes into this function's own buffer; plain localtime shares one between all
    // threads.
    localtime_r(&time, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
    return "Tanglewick backup " + std::string(date) + ".tanglewick-backup";
}

bool export_mail(const JobLaunch& launch, const std::vector<std::int64_t>& folder_ids, const std::string& format,
                 const ChooseOne& choose_folder) {
    if (folder_ids.empty()) throw Error(no_export_folder_text);
    const auto destination = choose_folder({.title = "Choose where to put the export", .suggested_name = {}, .filters = {}});
    if (!destination) return false;
    // The braces fill the struct by position, so its field order counts here: swapping database
    // and data_dir, both paths, would still compile.
    ExportArgs args{launch.database, launch.data_dir, folder_ids, format == "eml", *destination};
    start(launch, "export", [args = std::move(args)](JobContext& context) { return run_export(args, context); });
    return true;
}

bool import_mail(const JobLaunch& launch, std::int64_t folder_id, const ChooseMany& choose_files) {
    auto files = choose_files({.title = "Choose mail to import", .suggested_name = {}, .filters = {mail_filter, all_files_filter}});
    if (files.empty()) return false;
    // The fields left out, batch and max_message_bytes, keep the defaults given in ImportArgs.
    ImportArgs args{launch.database, launch.data_dir, folder_id, std::move(files)};
    start(launch, "import", [args = std::move(args)](JobContext& context) { return run_import(args, context); });
    return true;
}

bool backup_create(const JobLaunch& launch, const std::string& password, const ChooseOne& choose_save_path) {
    if (!backup_password_long_enough(password)) throw Error(short_password_text);
    const auto target = choose_save_path(
        {.title = "Save the backup", .suggested_name = suggested_backup_name(unix_now()), .filters = {backup_filter}});
    if (!target) return false;
    BackupArgs args{launch.database, launch.data_dir, *target, password};
    start(launch, "backup", [args = std::move(args)](JobContext& context) { return run_backup(args, context); });
    return true;
}

std::optional<std::string> backup_pick(BackupChoice& choice, const ChooseOne& choose_file) {
    auto path = choose_file({.title = "Choose a Tanglewick backup", .suggested_name = {}, .filters = {backup_filter}});
    if (!path) return std::nullopt;
    // The text has to be made before the next line moves the path away.
    std::string text = utf8::make_valid(path->string());
    choice.set(std::move(*path));
    return text;
}

void backup_restore(const JobLaunch& launch, const std::string& password) {
    // The choice is read but not cleared, so after a mistyped password the restore can be started
    // again without picking the file anew.
    const auto backup = launch.backup_choice->get();
    if (!backup) throw Error(no_backup_chosen_text);
    RestoreArgs args{launch.database, launch.data_dir, *backup, password};
    start(launch, "restore", [args = std::move(args)](JobContext& context) { return restore_backup(args, context); });
}

nlohmann::ordered_json job_status(JobRegistry& registry) {
    // A copy taken under the registry's lock, so the job can go on reporting while the JSON is
    // built.
    const auto job = registry.current_job();
    return job ? job_progress_payload(*job) : nlohmann::ordered_json(nullptr);
}

}  // namespace tw::archive::jobs
