#pragma once
// The system's file dialogs, shown by the shell on the main thread; their
// answers come later through a callback.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::shell {

class Application;

struct SaveDialogSpec {
    std::string title;
    std::string suggested_name;
    std::string filter_name;              // e.g. "Text"
    std::vector<std::string> extensions;  // without the dot, matched without regard to case
};

// The chosen local path, or nothing when the user cancelled.
using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;

// Main thread. Shows a save dialog attached to the window labelled
// `parent` (free-standing when it is gone). It asks before replacing an
// existing file and offers local files only. `answer` runs exactly once on
// the main thread: with the path, or with nothing when the dialog was
// cancelled, closed or destroyed with the program.
void ask_save_path(Application& app, const std::string& parent, const SaveDialogSpec& spec, SaveAnswer answer);

// "*.txt" for "txt", but for either case of every letter ("*.[tT][xX][tT]").
std::string case_blind_pattern(const std::string& extension);

}  // namespace tw::shell
