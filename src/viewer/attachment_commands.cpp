// The page's commands: open_attachment, save_attachment. The attachment
// comes down from the Host; it is opened from the viewer's own cache, or
// written where the user chose.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "content/names/attachment_names.h"
#include "store/file_io.h"
#include "viewer/blocking_work.h"
#include "viewer/download_attachment.h"
#include "viewer/viewer_command.h"
#include "viewer/viewer_dirs.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// <cache>/<id>-<index>/<name>, its folders owner-only and the file 0600,
// replacing an earlier copy in one step: an opener still reading it keeps
// reading whole bytes.
fs::path write_open_copy(const fs::path& cache_dir, std::int64_t id, std::uint64_t index, const std::string& name,
                         const std::string& bytes) {
    const fs::path folder = cache_dir / (std::to_string(id) + "-" + std::to_string(index));
    make_private_dir(folder);
    const fs::path target = safe_file_path(folder, name);
    store::write_file_atomic(target, bytes);
    return target;
}

nlohmann::ordered_json open_attachment(const ViewerCall& call) {
    const auto id = call.arg<std::int64_t>("id");
    const auto index = call.arg<std::uint64_t>("index");
    const DownloadedAttachment attachment = download_attachment(*call.state, id, index);
    const std::string name = sanitize_attachment_name(attachment.name);
    if (is_dangerous_attachment(name)) throw Error(dangerous_attachment_text(name));
    const fs::path file = run_blocking(call.platform, [&] {
        return write_open_copy(call.state->cache_dir, id, index, name, attachment.bytes);
    });
    call.platform.open_file(file);
    return nullptr;
}

nlohmann::ordered_json save_attachment(const ViewerCall& call) {
    const DownloadedAttachment attachment =
        download_attachment(*call.state, call.arg<std::int64_t>("id"), call.arg<std::uint64_t>("index"));
    const shell::SaveDialogSpec dialog{"Save attachment", suggested_save_name(attachment.name), "", {}};
    const std::optional<fs::path> path = call.platform.ask_save_path(call.window(), dialog);
    if (!path || path->empty()) return false;
    run_blocking(call.platform, [&] { store::write_saved_file(*path, attachment.bytes); });
    return true;
}

constexpr std::array kCommands = {
    ViewerCommand{"open_attachment", Run::task, open_attachment},
    ViewerCommand{"save_attachment", Run::task, save_attachment},
};

}  // namespace

std::span<const ViewerCommand> attachment_commands() { return kCommands; }

}  // namespace tw::viewer
