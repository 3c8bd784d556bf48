#pragma once
// The whole run of tanglewick-remote.

namespace tw::viewer {

// Makes the shell, the viewer's state (see setup_viewer_state) and its main
// window, and runs until the user quits. Returns the exit status: 0, or 1
// after writing "error while running Tanglewick Remote: <reason>" to stderr.
int run_viewer();

}  // namespace tw::viewer
