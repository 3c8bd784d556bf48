/*
 * Opens the main, compose and message windows from specs the shell library supplies; only the
 * titles of the last two are set here.
 */
#include "app/windows.h"

#include "shellkit/main_window.h"

namespace tw::app {
namespace {

constexpr const char* kTitle = "Tanglewick";

}  // namespace

shell::Window open_main_window(shell::Application& app) { return shell::open_main_window(app); }

shell::Window open_compose_window(shell::Application& app, const std::string& label, const std::string& page) {
    // The label and page go through unchecked, so the caller picks an unused label.
    return shell::WindowBuilder(app, shell::compose_window_spec(label, page, "New message - Tanglewick")).build();
}

shell::Window open_message_window(shell::Application& app, const std::string& label, const std::string& page) {
    return shell::WindowBuilder(app, shell::message_window_spec(label, page, kTitle)).build();
}

}  // namespace tw::app
