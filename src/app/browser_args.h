#pragma once
// What every web view of the desktop client gets beyond the defaults. Both
// hooks exist only in builds made for tests: a loopback port is open to any
// local user, and the inspector and automation both drive pages that hold
// the native bridge.
#include <cstdint>
#include <optional>

#include "app/environment.h"
#include "base/test_hooks.h"

namespace tw::app {

inline constexpr const char* kDebugPortVariable = "TANGLEWICK_DEBUG_PORT";

struct BrowserArgs {
    // WebKit's inspector server on 127.0.0.1 at this port.
    std::optional<std::uint16_t> inspector_port;
    // WebDriver may take the web views over: every view is made for it.
    bool allow_automation = false;

    bool operator==(const BrowserArgs&) const = default;
};

// The argument a WebDriver session's capabilities give the program when the
// driver launches it (the driver's address comes in the environment).
inline constexpr const char* kAutomationArgument = "--automation";

// True when one of the program's arguments (argv[1] on) is "--automation".
bool launched_by_webdriver(int argc, const char* const* argv);

// With the inspector hook: the port when TANGLEWICK_DATA_DIR is set (to
// anything) and TANGLEWICK_DEBUG_PORT is an optional "+" and decimal digits
// up to 65535. With the automation hook: automation when TANGLEWICK_DATA_DIR
// is set and WebDriver launched the program. Without them: nothing,
// whatever the environment and the arguments say.
BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver);

// The same for this process and the hooks of this build.
BrowserArgs browser_args(bool by_webdriver);

}  // namespace tw::app
