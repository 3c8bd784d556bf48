#include "app/browser_args.h"

#include "app/data_dir.h"
#include "shellkit/debug_port.h"

namespace tw::app {

BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks) {
    const bool data_dir_set = environment(kDataDirVariable).has_value();
    const std::optional<std::string> port = environment(kDebugPortVariable);
    BrowserArgs args;
    if (hooks.inspector_port) {
        args.inspector_port =
            shell::debug_port(data_dir_set, port ? std::optional<std::string_view>(*port) : std::nullopt);
    }
    args.allow_automation = hooks.webdriver_automation && data_dir_set;
    return args;
}

BrowserArgs browser_args() { return browser_args(process_environment(), test_hooks()); }

}  // namespace tw::app
