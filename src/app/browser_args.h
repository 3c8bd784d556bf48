#pragma once
// What every web view of the desktop client gets beyond the defaults: the
// test hooks of shellkit/test_launch.h, steered by TANGLEWICK_DATA_DIR.
#include "app/environment.h"
#include "base/test_hooks.h"
#include "shellkit/test_launch.h"

namespace tw::app {

using shell::BrowserArgs;
using shell::launched_by_webdriver;

// shell::browser_args with TANGLEWICK_DATA_DIR as the program's folder.
BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver);

// The same for this process and the hooks of this build.
BrowserArgs browser_args(bool by_webdriver);

}  // namespace tw::app
