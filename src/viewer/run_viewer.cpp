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

}  // namespace

ViewerProgram::ViewerProgram(shell::ApplicationOptions options)
    : app_(std::move(options)),
      state_(setup_viewer_state(process_environment())),
      platform_(std::make_unique<ShellPlatform>(app_, runtime_)) {
    connect_hooks(app_, state_, *platform_);
    open_viewer_main_window(app_);
}

// Ends what the run time still runs: the event watch with the session, the
// waiting dialogs with the platform. A task still running at the limit
// keeps the platform for the rest of the process.
ViewerProgram::~ViewerProgram() {
    app_.set_hooks({});
    platform_->close();
    clear_session(*state_);
    if (!runtime_.shutdown(kTaskGrace)) {
        log_diagnostic("some commands were still running at the end");
        (void)platform_.release();
    }
}

int ViewerProgram::run() { return app_.run(); }

shell::ApplicationOptions viewer_shell_options(shell::AssetBundle assets, bool by_webdriver) {
    const shell::BrowserArgs args =
        shell::browser_args(process_environment(), test_hooks(), by_webdriver, kRemoteDirVariable);
    return shell::program_options(std::string(kProductName), std::move(assets), args);
}

shell::Window open_viewer_main_window(shell::Application& app) {
    return shell::WindowBuilder(app, shell::main_window_spec(std::string(kProductName))).build();
}

int run_viewer(bool by_webdriver) {
    shell::forget_inspector_variables();
    try {
        ViewerProgram program(viewer_shell_options(shell::embedded_assets(), by_webdriver));
        return program.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running Tanglewick Remote: %s\n", error.what());
        return 1;
    }
}

}  // namespace tw::viewer
