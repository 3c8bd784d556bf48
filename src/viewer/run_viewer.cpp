#include "viewer/run_viewer.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "base/error.h"
#include "shellkit/application.h"
#include "shellkit/assets.h"
#include "shellkit/async_runtime.h"
#include "shellkit/inspector_environment.h"
#include "shellkit/program_windows.h"
#include "shellkit/test_launch.h"
#include "viewer/shell_platform.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_dirs.h"
#include "viewer/viewer_state.h"
#include "viewer/window_events.h"

namespace tw::viewer {
namespace {

// How long commands still running at the end may take to finish.
constexpr std::chrono::seconds kTaskGrace{3};

void connect_hooks(shell::Application& app, const std::shared_ptr<ViewerState>& state, ViewerPlatform& platform) {
    shell::ProgramHooks hooks;
    hooks.invoke = [state, &platform](shell::PageCall& call) { return viewer_invoke_handler(state, platform, call); };
    hooks.window_events = [state](const shell::WindowEvent& event) { viewer_window_event(*state, event); };
    app.set_hooks(std::move(hooks));
}

// Ends what the run time still runs: the event watch with the session, the
// waiting dialogs with the platform. A task still running at the limit
// keeps the platform for the rest of the process.
void finish_tasks(ViewerState& state, std::unique_ptr<ShellPlatform> platform, shell::AsyncRuntime& runtime) {
    platform->close();
    clear_session(state);
    if (!runtime.shutdown(kTaskGrace)) {
        log_diagnostic("some commands were still running at the end");
        (void)platform.release();
    }
}

shell::ApplicationOptions shell_options(bool by_webdriver) {
    const shell::BrowserArgs args =
        shell::browser_args(process_environment(), test_hooks(), by_webdriver, kRemoteDirVariable);
    return shell::program_options(std::string(kProductName), shell::embedded_assets(), args);
}

}  // namespace

shell::Window open_viewer_main_window(shell::Application& app) {
    return shell::WindowBuilder(app, shell::main_window_spec(std::string(kProductName))).build();
}

int run_viewer(bool by_webdriver) {
    shell::forget_inspector_variables();
    try {
        shell::Application app(shell_options(by_webdriver));
        const std::shared_ptr<ViewerState> state = setup_viewer_state(process_environment());
        shell::AsyncRuntime runtime;
        auto platform = std::make_unique<ShellPlatform>(app, runtime);
        connect_hooks(app, state, *platform);
        open_viewer_main_window(app);
        const int status = app.run();
        app.set_hooks({});
        finish_tasks(*state, std::move(platform), runtime);
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running Tanglewick Remote: %s\n", error.what());
        return 1;
    }
}

}  // namespace tw::viewer
