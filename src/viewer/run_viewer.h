#pragma once
// The whole run of tanglewick-remote.
#include <memory>

#include "shellkit/application.h"
#include "shellkit/assets.h"
#include "shellkit/async_runtime.h"
#include "shellkit/window.h"
#include "viewer/shell_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// Makes the shell, the viewer's state (see setup_viewer_state) and its main
// window, and runs until the user quits. Returns the exit status: 0, or 1
// after writing "error while running Tanglewick Remote: <reason>" to stderr.
// `by_webdriver`: the program was launched by WebDriver, which a build made
// for tests then lets drive its windows (with TANGLEWICK_REMOTE_DIR set).
int run_viewer(bool by_webdriver);

// The program's shell settings over the front end `assets`; see run_viewer
// for `by_webdriver`.
shell::ApplicationOptions viewer_shell_options(shell::AssetBundle assets, bool by_webdriver);

// The running viewer: its shell, its state (see setup_viewer_state), the run
// time of its commands and the platform they use, with the main window
// open. The main loop is the caller's: run() or its own iterations (a
// benchmark's). Ending it ends the commands still running, waiting a few
// seconds for them. Main thread; the constructor throws tw::Error with the
// shell's text when the main window cannot be made.
class ViewerProgram {
public:
    explicit ViewerProgram(shell::ApplicationOptions options);
    ~ViewerProgram();
    ViewerProgram(const ViewerProgram&) = delete;
    ViewerProgram& operator=(const ViewerProgram&) = delete;

    shell::Application& app() { return app_; }
    // Runs the main loop until the user quits; answers the shell's status.
    int run();

private:
    shell::Application app_;
    std::shared_ptr<ViewerState> state_;
    shell::AsyncRuntime runtime_;
    std::unique_ptr<ShellPlatform> platform_;
};

// The viewer's main window: the shared main window titled "Tanglewick
// Remote". Main thread; throws tw::Error with the shell's text.
shell::Window open_viewer_main_window(shell::Application& app);

}  // namespace tw::viewer
