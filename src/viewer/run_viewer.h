#pragma once
// The whole run of tanglewick-remote.
#include "shellkit/application.h"
#include "shellkit/window.h"

namespace tw::viewer {

// Makes the shell, the viewer's state (see setup_viewer_state) and its main
// window, and runs until the user quits. Returns the exit status: 0, or 1
// after writing "error while running Tanglewick Remote: <reason>" to stderr.
// `by_webdriver`: the program was launched by WebDriver, which a build made
// for tests then lets drive its windows (with TANGLEWICK_REMOTE_DIR set).
int run_viewer(bool by_webdriver);

// The viewer's main window: the shared main window titled "Tanglewick
// Remote". Main thread; throws tw::Error with the shell's text.
shell::Window open_viewer_main_window(shell::Application& app);

}  // namespace tw::viewer
