#include "app/browser_args.h"

#include <cstring>

#include "app/data_dir.h"
#include "shellkit/debug_port.h"

namespace tw::app {

bool launched_by_webdriver(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], kAutomationArgument) == 0) return true;
    }
    return false;
}

BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver) {
    const bool data_dir_set = environment(kDataDirVariable).has_value();
    const std::optional<std::string> port = environment(kDebugPortVariable);
    BrowserArgs args;
    if (hooks.inspector_port) {
        args.inspector_port =
            shell::debug_port(data_dir_set, port ? std::optional<std::string_view>(*port) : std::nullopt);
    }
    args.allow_automation = hooks.webdriver_automation && data_dir_set && by_webdriver;
    return args;
}

BrowserArgs browser_args(bool by_webdriver) {
    return browser_args(process_environment(), test_hooks(), by_webdriver);
}

}  // namespace tw::app
