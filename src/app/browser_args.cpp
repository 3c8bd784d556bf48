/*
 * Passes the desktop client's data-folder variable to the shared shell code, with this process's
 * environment and hooks as defaults.
 */
#include "app/browser_args.h"

#include "app/data_dir.h"

namespace tw::app {

BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver) {
    return shell::browser_args(environment, hooks, by_webdriver, kDataDirVariable);
}

BrowserArgs browser_args(bool by_webdriver) {
    return browser_args(process_environment(), test_hooks(), by_webdriver);
}

}  // namespace tw::app
