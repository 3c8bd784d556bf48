// The page's commands: pick_attachments, file_info. Each file goes to the
// Host at once; the page gets the Host's records of its copies, which a
// draft then names.
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "viewer/dropped_files.h"
#include "viewer/upload_file.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// One after the other, in order; the first failure ends the command, and
// what was uploaded before it stays on the Host unreported.
nlohmann::ordered_json upload_all(const ViewerCall& call, const std::vector<fs::path>& paths) {
    nlohmann::ordered_json replies = nlohmann::ordered_json::array();
    for (const fs::path& path : paths) replies.push_back(upload_file(*call.state, call.platform, path));
    return replies;
}

nlohmann::ordered_json pick_attachments(const ViewerCall& call) {
    const std::vector<fs::path> chosen =
        call.platform.ask_open_paths(call.window(), {"Attach files", shell::OpenDialogKind::many_files, {}});
    return upload_all(call, chosen);
}

nlohmann::ordered_json file_info(const ViewerCall& call) {
    const auto asked = call.arg<std::vector<std::string>>("paths");
    return upload_all(call, dropped_among(*call.state, std::vector<fs::path>(asked.begin(), asked.end())));
}

constexpr std::array kCommands = {
    ViewerCommand{"pick_attachments", Run::task, pick_attachments},
    ViewerCommand{"file_info", Run::task, file_info},
};

}  // namespace

std::span<const ViewerCommand> upload_commands() { return kCommands; }

}  // namespace tw::viewer
