#include "shellkit/main_window.h"

#include <cstdio>
#include <exception>

#include "shellkit/application.h"

namespace tw::shell {

Window open_main_window(Application& app) {
    return window_builder_title(window_builder_new(app, "main", "index.html"), "Tanglewick")
        .inner_size(1340, 880)
        .min_inner_size(920, 560)
        .centred()
        .file_drops(false)
        .build();
}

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
