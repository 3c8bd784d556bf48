#pragma once
// How a build made for tests lets its tests into either program: WebKit's
// inspector, WebDriver's automation and file dialogs answered from a file.
// Each is honoured only with the program's folder variable set (a test's
// own folder) and only in a build with the hooks: a loopback port is open to
// any local user, and the inspector and automation both drive pages that
// hold the native bridge.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/test_hooks.h"
#include "shellkit/application.h"

namespace tw::shell {

inline constexpr const char* kDebugPortVariable = "TANGLEWICK_DEBUG_PORT";
inline constexpr const char* kDialogAnswersVariable = "TANGLEWICK_DIALOG_ANSWERS";

// The argument a WebDriver session's capabilities give the program when the
// driver launches it (the driver's address comes in the environment).
inline constexpr const char* kAutomationArgument = "--automation";

struct BrowserArgs {
    // WebKit's inspector server on 127.0.0.1 at this port.
    std::optional<std::uint16_t> inspector_port;
    // WebDriver may take the web views over: every view is made for it.
    bool allow_automation = false;

    bool operator==(const BrowserArgs&) const = default;
};

// True when one of the program's arguments (argv[1] on) is "--automation".
bool launched_by_webdriver(int argc, const char* const* argv);

// With the inspector hook: the port when `folder_variable` is set (to
// anything) and TANGLEWICK_DEBUG_PORT is an optional "+" and decimal digits
// up to 65535. With the automation hook: automation when `folder_variable`
// is set and WebDriver launched the program. Without them: nothing,
// whatever the environment and the arguments say.
BrowserArgs browser_args(const Environment& environment, const TestHooks& hooks, bool by_webdriver,
                         const char* folder_variable);

// A program's shell settings: its name, its front end, its window icon and
// what `args` asks of every web view.
ApplicationOptions program_options(std::string product_name, AssetBundle assets, const BrowserArgs& args);

// With the hook: the file TANGLEWICK_DIALOG_ANSWERS names, when it and
// `folder_variable` are both set and it is not empty. Nothing otherwise.
std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks,
                                                         const char* folder_variable);

// Takes the file's first line away and answers its paths, which tabs
// separate; an empty line, a used-up or unreadable file answer none (the
// dialog was cancelled). One dialog at a time reads the file.
std::vector<std::filesystem::path> take_dialog_answer(const std::filesystem::path& file);

}  // namespace tw::shell
