#include "shellkit/main_window.h"

#include <cstdio>
#include <exception>

#include "shellkit/application.h"
#include "shellkit/program_windows.h"

namespace tw::shell {

Window open_main_window(Application& app) { return WindowBuilder(app, main_window_spec("Tanglewick")).build(); }

int run_main_window_program(AssetBundle assets) {
    try {
        ApplicationOptions options;
        options.assets = assets;
        Application app(options);
        open_main_window(app);
        return app.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Tanglewick: %s\n", e.what());
        return 1;
    }
}

}  // namespace tw::shell
