// The page's commands that concern only this computer: the viewer's own
// windows, web links and a local picture put into the message being
// written. The Host takes no part in them; windows and links are the
// desktop client's, under the viewer's titles.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/picture_files.h"
#include "service/web_links.h"
#include "shellkit/program_windows.h"
#include "viewer/viewer_command.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;
using MaybeId = std::optional<std::int64_t>;
using MaybeText = std::optional<std::string>;

constexpr const char* kMessageTitle = "Tanglewick Remote";
constexpr const char* kComposeTitle = "New message - Tanglewick Remote";

nlohmann::ordered_json close_window(const ViewerCall& call) {
    call.platform.destroy_window(call.arg<std::string>("label"));
    return nullptr;
}

nlohmann::ordered_json open_external(const ViewerCall& call) {
    const auto url = call.arg<std::string>("url");
    service::check_web_link(url);
    call.platform.open_web_link(url);
    return nullptr;
}

nlohmann::ordered_json open_message_window(const ViewerCall& call) {
    const std::string page = shell::message_page(call.arg<std::int64_t>("id"));
    call.platform.open_window(
        shell::message_window_spec(shell::new_window_label(shell::kMessagePrefix), page, kMessageTitle));
    return nullptr;
}

nlohmann::ordered_json open_compose(const ViewerCall& call) {
    const auto mode = call.arg<std::string>("mode");
    const auto id = call.arg<MaybeId>("id");
    const auto account = call.arg<MaybeId>("accountId");
    const auto to = call.arg<MaybeText>("to");
    const auto stash = call.arg<MaybeText>("stash");
    const std::string page = shell::compose_page(mode, id, account, to, stash);
    call.platform.open_window(
        shell::compose_window_spec(shell::new_window_label(shell::kComposePrefix), page, kComposeTitle));
    return nullptr;
}

// A picture file is read only once its name says it is one.
nlohmann::ordered_json pick_image(const ViewerCall& call) {
    const shell::OpenDialogSpec dialog{"Insert picture",
                                       shell::OpenDialogKind::one_file,
                                       {{"Pictures", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}}};
    const std::vector<fs::path> chosen = call.platform.ask_open_paths(call.window(), dialog);
    if (chosen.empty()) return nullptr;
    return service::picture_data_url(chosen.front());
}

// Each waits on the main thread, a dialog or the opener: none runs there.
constexpr std::array kCommands = {
    ViewerCommand{"pick_image", Run::task, pick_image},
    ViewerCommand{"open_external", Run::task, open_external},
    ViewerCommand{"close_window", Run::task, close_window},
    ViewerCommand{"open_message_window", Run::task, open_message_window},
    ViewerCommand{"open_compose", Run::task, open_compose},
};

}  // namespace

std::span<const ViewerCommand> window_commands() { return kCommands; }

}  // namespace tw::viewer
