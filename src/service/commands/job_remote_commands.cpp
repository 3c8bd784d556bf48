// The commands of the background jobs (export, import, backup, restore and
// their progress) and of remote access. The job commands ask the user for
// files in the window that called, then start the job and answer at once;
// the remote-access commands change the server's settings or certificate and
// answer its status.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/event_sink.h"
#include "archive/jobs/job_commands.h"
#include "base/error.h"
#include "remote/remote_devices.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_settings.h"
#include "remote/remote_status.h"
#include "service/commands/command_table.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
namespace jobs = archive::jobs;
using IdList = std::vector<std::int64_t>;
using Text = std::string;

// Below it only the system may listen.
constexpr std::uint16_t kLowestRemotePort = 1024;

// What a job start hands over: the store of the running client, "job-progress"
// to this computer's windows, and the event sink the synchronisation uses, so
// that what an import or a restore changed reaches every page.
jobs::JobLaunch job_launch(Invocation& call) {
    const std::shared_ptr<state::AppState> shared = call.state();
    const sync::SyncContext& context = shared->sync->context();
    jobs::JobLaunch launch;
    launch.database = context.db_path;
    launch.data_dir = shared->data_dir;
    // The windows' emitter is made and used from any thread.
    launch.progress = app::make_job_progress_emitter(call.app().windows());
    launch.events = context.emit;
    return launch;
}

std::vector<shell::FileFilterSpec> shell_filters(const std::vector<jobs::FileFilter>& filters) {
    std::vector<shell::FileFilterSpec> specs;
    for (const jobs::FileFilter& filter : filters) specs.push_back({filter.name, filter.extensions});
    return specs;
}

// The dialogs of the window that called, shown on the main thread while
// the command's thread waits.
jobs::ChooseMany open_dialog(Invocation& call, shell::OpenDialogKind kind) {
    return [&call, kind](const jobs::DialogRequest& request) {
        return call.app().ask_open_paths(call.window(), {request.title, kind, shell_filters(request.filters)});
    };
}

jobs::ChooseOne open_one_dialog(Invocation& call, shell::OpenDialogKind kind) {
    return [many = open_dialog(call, kind)](const jobs::DialogRequest& request) -> std::optional<fs::path> {
        std::vector<fs::path> paths = many(request);
        if (paths.empty()) return std::nullopt;
        return std::move(paths.front());
    };
}

jobs::ChooseOne save_dialog(Invocation& call) {
    return [&call](const jobs::DialogRequest& request) {
        shell::SaveDialogSpec spec{request.title, request.suggested_name, "", {}};
        if (!request.filters.empty()) {
            spec.filter_name = request.filters.front().name;
            spec.extensions = request.filters.front().extensions;
        }
        return call.app().ask_save_path(call.window(), std::move(spec));
    };
}

Result json_bool(bool value) { return json_result(nlohmann::json(value)); }

Result import_mail(Invocation& c) {
    const jobs::JobLaunch launch = job_launch(c);
    const auto folder_id = c.arg<std::int64_t>("folderId");
    return json_bool(jobs::import_mail(launch, folder_id, open_dialog(c, shell::OpenDialogKind::many_files)));
}

Result export_mail(Invocation& c) {
    const jobs::JobLaunch launch = job_launch(c);
    const auto folder_ids = c.arg<IdList>("folderIds");
    const auto format = c.arg<Text>("format");
    return json_bool(
        jobs::export_mail(launch, folder_ids, format, open_one_dialog(c, shell::OpenDialogKind::folder)));
}

Result backup_pick(Invocation& c) {
    const auto chosen = jobs::backup_pick(jobs::chosen_backup(), open_one_dialog(c, shell::OpenDialogKind::one_file));
    return chosen ? json_result(nlohmann::json(*chosen)) : null_result();
}

Result backup_create(Invocation& c) {
    const jobs::JobLaunch launch = job_launch(c);
    const auto password = c.arg<Text>("password");
    return json_bool(jobs::backup_create(launch, password, save_dialog(c)));
}

Result backup_restore(Invocation& c) {
    const jobs::JobLaunch launch = job_launch(c);
    jobs::backup_restore(launch, c.arg<Text>("password"));
    return null_result();
}

Result remote_status_of(state::AppState& shared) {
    return records::write_compact(remote::collect_remote_status(shared));
}

Result remote_status(Invocation& c) { return remote_status_of(*c.state()); }

// Settings that cannot be saved fail the command and start nothing; a start
// that fails is answered as the status's error.
Result remote_configure(Invocation& c) {
    const std::shared_ptr<state::AppState> shared = c.state();
    const auto enabled = c.arg<bool>("enabled");
    const auto port = c.arg<std::uint16_t>("port");
    const auto lan_only = c.arg<bool>("lanOnly");
    const remote::RemoteSettings settings{.port = port, .enabled = enabled, .lan_only = lan_only};
    if (settings.port < kLowestRemotePort) throw Error("Choose a port number from 1024 to 65535");
    {
        auto db = shared->db.lock();
        remote::save_remote_settings(*db, settings);
    }
    try {
        remote::start_remote_server(*shared);
    } catch (const Error&) {
        // Kept as the server's last error, which the status shows.
    }
    return remote_status_of(*shared);
}

Result remote_disconnect(Invocation& c) {
    const std::shared_ptr<state::AppState> shared = c.state();
    remote::disconnect_device(*shared, c.arg<Text>("deviceId"));
    return remote_status_of(*shared);
}

Result remote_new_certificate(Invocation& c) {
    const std::shared_ptr<state::AppState> shared = c.state();
    try {
        remote::renew_certificate(*shared);
    } catch (const Error&) {
        // Kept as the server's last error, which the status shows.
    }
    return remote_status_of(*shared);
}

Result job_status(Invocation&) { return json_result(jobs::job_status(jobs::job_registry())); }

Result job_dismiss(Invocation&) {
    jobs::job_registry().dismiss_job();
    return null_result();
}

Result job_cancel(Invocation&) {
    jobs::job_registry().cancel_job();
    return null_result();
}

constexpr Command kCommands[] = {
    {"import_mail", Run::blocking, import_mail},
    {"export_mail", Run::blocking, export_mail},
    {"backup_pick", Run::blocking, backup_pick},
    {"backup_create", Run::blocking, backup_create},
    {"backup_restore", Run::task, backup_restore},
    {"remote_status", Run::task, remote_status},
    // These two wait for a running server to stop.
    {"remote_configure", Run::blocking, remote_configure},
    {"remote_disconnect", Run::task, remote_disconnect},
    {"remote_new_certificate", Run::blocking, remote_new_certificate},
    {"job_status", Run::at_once, job_status},
    {"job_dismiss", Run::at_once, job_dismiss},
    {"job_cancel", Run::at_once, job_cancel},
};

}  // namespace

std::span<const Command> job_remote_commands() { return kCommands; }

}  // namespace tw::commands
