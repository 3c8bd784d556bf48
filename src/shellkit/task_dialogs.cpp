#include "shellkit/task_dialogs.h"

#include <utility>

#include "shellkit/test_launch.h"

namespace tw::shell {
namespace fs = std::filesystem;

TaskDialogs::TaskDialogs(Application& app, MainThreadGate& gate, std::optional<fs::path> answers)
    : app_(app), gate_(gate), answers_(std::move(answers)) {}

std::optional<fs::path> TaskDialogs::ask_save_path(const std::string& parent, SaveDialogSpec spec) const {
    if (answers_) {
        std::vector<fs::path> paths = take_dialog_answer(*answers_);
        return paths.empty() ? std::nullopt : std::optional<fs::path>(paths.front());
    }
    return gate_.wait_for_answer<std::optional<fs::path>>(
        [this, parent, spec = std::move(spec)](SaveAnswer answer) {
            shell::ask_save_path(app_, parent, spec, std::move(answer));
        });
}

std::vector<fs::path> TaskDialogs::ask_open_paths(const std::string& parent, OpenDialogSpec spec) const {
    if (answers_) return take_dialog_answer(*answers_);
    return gate_.wait_for_answer<std::vector<fs::path>>([this, parent, spec = std::move(spec)](OpenAnswer answer) {
        shell::ask_open_paths(app_, parent, spec, std::move(answer));
    });
}

}  // namespace tw::shell
