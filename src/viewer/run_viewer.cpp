#include "viewer/run_viewer.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "shellkit/application.h"
#include "shellkit/assets.h"
#include "shellkit/main_window.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_dirs.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {
namespace {

void connect_hooks(shell::Application& app, const std::shared_ptr<ViewerState>& state) {
    shell::ProgramHooks hooks;
    hooks.invoke = [state](shell::PageCall& call) { return viewer_invoke_handler(*state, call); };
    app.set_hooks(std::move(hooks));
}

}  // namespace

int run_viewer() {
    try {
        shell::ApplicationOptions options;
        options.product_name = std::string(kProductName);
        options.assets = shell::embedded_assets();
        shell::Application app(std::move(options));
        const std::shared_ptr<ViewerState> state = setup_viewer_state(process_environment());
        connect_hooks(app, state);
        shell::open_main_window(app);
        const int status = app.run();
        app.set_hooks({});
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running Tanglewick Remote: %s\n", error.what());
        return 1;
    }
}

}  // namespace tw::viewer
