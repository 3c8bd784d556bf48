#pragma once
// The first window of both programs.
#include "shellkit/assets.h"
#include "shellkit/window.h"

namespace tw::shell {

class Application;

// Opens the window labelled "main" on index.html: titled "Tanglewick",
// 1340 x 880, at least 920 x 560, centred, without the system frame; the
// page handles every drop itself (rows dragged onto folders).
// Throws tw::Error when a main window is already open.
Window open_main_window(Application& app);

// The whole run of either program: the main window over `assets` until the
// user closes it. Returns the exit status: 0, or 1 after writing the error
// to stderr.
int run_main_window_program(AssetBundle assets);

}  // namespace tw::shell
