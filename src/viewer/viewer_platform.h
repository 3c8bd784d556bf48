#pragma once
// What the viewer's commands need of the program around them: its pages,
// its dialogs, its opener and the run time their tasks go to. The program
// makes one over the shell (see run_viewer); tests give one that records.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shellkit/file_dialog.h"
#include "shellkit/window.h"

namespace tw::viewer {

class ViewerPlatform {
public:
    virtual ~ViewerPlatform() = default;

    // Sends the event to every window of the viewer. Any thread; never
    // fails (a window that is not listening drops it).
    virtual void emit(const std::string& name, const nlohmann::json& payload) = 0;

    // Runs `task` on the run time's command threads; returns at once.
    virtual void spawn(std::function<void()> task) = 0;
    // Runs `work` on the run time's blocking threads; returns at once.
    virtual void spawn_blocking(std::function<void()> work) = 0;

    // Called on a task thread: shows the dialog, attached to the window
    // labelled `parent`, on the main thread and waits for the answer
    // (nothing or empty when cancelled or the program is closing).
    virtual std::optional<std::filesystem::path> ask_save_path(const std::string& parent,
                                                               const shell::SaveDialogSpec& spec) = 0;
    virtual std::vector<std::filesystem::path> ask_open_paths(const std::string& parent,
                                                              const shell::OpenDialogSpec& spec) = 0;

    // Hands a local file to the desktop's default application for its
    // type; throws tw::Error with the opener's text when that fails.
    virtual void open_file(const std::filesystem::path& file) = 0;
    // Hands a web link to the user's browser; throws like open_file.
    virtual void open_web_link(const std::string& url) = 0;

    // From a task: opens the window on the main thread and waits until it
    // is built; throws tw::Error with the shell's text when it cannot be
    // (its label is taken, or the program is closing).
    virtual void open_window(const shell::WindowSpec& spec) = 0;
    // From a task: destroys the window with this label on the main thread
    // and waits; no such window is no error.
    virtual void destroy_window(const std::string& label) = 0;
};

}  // namespace tw::viewer
