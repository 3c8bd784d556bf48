// The remote viewer: one main window over its own build of the front end,
// until the user closes it.
#include <cstdio>
#include <exception>

#include "shellkit/application.h"
#include "shellkit/main_window.h"

int main() {
    try {
        tw::shell::ApplicationOptions options;
        options.product_name = "Tanglewick";
        options.assets = tw::shell::embedded_assets();
        tw::shell::Application app(options);
        tw::shell::open_main_window(app);
        app.run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Tanglewick: %s\n", e.what());
        return 1;
    }
}
