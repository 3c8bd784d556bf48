#include "app/browser_args.h"

#include "app/data_dir.h"
#include "shellkit/debug_port.h"

namespace tw::app {

BrowserArgs browser_args(const Environment& environment, bool test_hooks) {
    if (!test_hooks) return {};
    const bool data_dir_set = environment(kDataDirVariable).has_value();
    const std::optional<std::string> port = environment(kDebugPortVariable);
    BrowserArgs args;
    args.inspector_port = shell::debug_port(data_dir_set, port ? std::optional<std::string_view>(*port) : std::nullopt);
    args.allow_automation = data_dir_set;
    return args;
}

BrowserArgs browser_args() { return browser_args(process_environment(), built_with_test_hooks()); }

bool built_with_test_hooks() { return TW_TEST_HOOKS != 0; }

}  // namespace tw::app
