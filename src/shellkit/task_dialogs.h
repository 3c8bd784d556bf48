#pragma once
// The system's file dialogs as a task thread asks for them: shown on the
// main thread through the program's gate, the task waiting for the user's
// answer. A test build given a dialog-answers file takes each answer from
// it instead, as a test cannot click in a system dialog.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shellkit/application.h"
#include "shellkit/file_dialog.h"
#include "shellkit/main_thread_gate.h"

namespace tw::shell {

class TaskDialogs {
public:
    // `gate` and `app` must outlive this; `answers` is the test build's
    // answers file, or nothing to show the real dialogs.
    TaskDialogs(Application& app, MainThreadGate& gate, std::optional<std::filesystem::path> answers);

    // The path the user chose, or nothing when cancelled or the program
    // closed first. Never call on the main thread: it waits for it.
    std::optional<std::filesystem::path> ask_save_path(const std::string& parent, SaveDialogSpec spec) const;

    // The paths the user chose, none when cancelled or the program closed
    // first. Never call on the main thread.
    std::vector<std::filesystem::path> ask_open_paths(const std::string& parent, OpenDialogSpec spec) const;

private:
    Application& app_;
    MainThreadGate& gate_;
    const std::optional<std::filesystem::path> answers_;
};

}  // namespace tw::shell
