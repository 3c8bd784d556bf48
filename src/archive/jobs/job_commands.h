#pragma once
// The commands that start the background jobs once the user has chosen
// files or folders, and the three that look after the running job. The
// dialogs are handed in as callables, so that these need nothing of the
// shell: each is shown only after the command's own checks passed, and a
// cancelled dialog starts nothing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/jobs/job_registry.h"

namespace tw::archive::jobs {

inline constexpr const char* no_export_folder_text = "Choose at least one folder to export";
inline constexpr const char* no_backup_chosen_text = "Choose the backup file first";

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct DialogRequest {
    std::string title;
    std::string suggested_name;  // save dialogs only
    std::vector<FileFilter> filters;
};

// A dialog that answers one local path, or none when cancelled. It throws
// Error with the shell's text for a choice that is not a local path.
using ChooseOne = std::function<std::optional<std::filesystem::path>(const DialogRequest& request)>;
// A dialog that answers several paths; none chosen is an empty list.
using ChooseMany = std::function<std::vector<std::filesystem::path>(const DialogRequest& request)>;

// The backup file chosen for the next restore: kept until the next choice
// or the end of the program.
class BackupChoice {
public:
    void set(std::filesystem::path path);
    std::optional<std::filesystem::path> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
};

// The program's one chosen backup file.
BackupChoice& chosen_backup();

// What every job start needs: the store, the emitter of "job-progress" to
// this computer's windows, and the event sink for what import and restore
// change.
struct JobLaunch {
    std::filesystem::path database;
    std::filesystem::path data_dir;
    ProgressEmitter progress;
    EventSink events;
    JobRegistry* registry = &job_registry();
    BackupChoice* backup_choice = &chosen_backup();
};

// "Tanglewick backup <%Y-%m-%d>.tanglewick-backup" of the local date.
std::string suggested_backup_name(std::int64_t now);

// export_mail {folderIds, format}: eml only for exactly "eml". True when
// the job started, false when the folder dialog was cancelled. Throws
// Error(no_export_folder_text), the dialog's and the job start's errors.
bool export_mail(const JobLaunch& launch, const std::vector<std::int64_t>& folder_ids, const std::string& format,
                 const ChooseOne& choose_folder);

// import_mail {folderId}: true when started, false when no file was chosen.
bool import_mail(const JobLaunch& launch, std::int64_t folder_id, const ChooseMany& choose_files);

// backup_create {password}: true when started, false when cancelled. Throws
// Error("Choose a password of at least 8 characters.") before the dialog.
bool backup_create(const JobLaunch& launch, const std::string& password, const ChooseOne& choose_save_path);

// backup_pick: the chosen path as text (invalid UTF-8 replaced), which the
// next restore reads; none when cancelled, the earlier choice then stays.
std::optional<std::string> backup_pick(BackupChoice& choice, const ChooseOne& choose_file);

// backup_restore {password}: starts the restore of the chosen file. Throws
// Error(no_backup_chosen_text) and the job start's errors; what goes wrong
// in the file arrives as the job's error.
void backup_restore(const JobLaunch& launch, const std::string& password);

// job_status: the JobProgress, or null when there is none.
nlohmann::ordered_json job_status(JobRegistry& registry);

}  // namespace tw::archive::jobs
