#include "app/windows.h"

#include "shellkit/main_window.h"

namespace tw::app {
namespace {

constexpr const char* kTitle = "Tanglewick";

}  // namespace

shell::Window open_main_window(shell::Application& app) { return shell::open_main_window(app); }

shell::Window open_compose_window(shell::Application& app, const std::string& label, const std::string& page) {
    return shell::window_builder_title(shell::window_builder_new(app, label, page), "New message - Tanglewick")
        .inner_size(800, 740)
        .min_inner_size(540, 440)
        .build();
}

shell::Window open_message_window(shell::Application& app, const std::string& label, const std::string& page) {
    return shell::window_builder_title(shell::window_builder_new(app, label, page), kTitle)
        .inner_size(860, 760)
        .min_inner_size(480, 360)
        .build();
}

}  // namespace tw::app
