#pragma once
// Inside the shell: the state behind Application that the window, bridge and
// event parts share. Includes GTK and WebKit; only the shell's own sources
// and its tests include it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shellkit/application.h"
#include "shellkit/command_registry.h"

namespace tw::shell {

struct OpenWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The page answers close requests itself (see Window::hold_close).
    bool close_held = false;
};

struct AppCore {
    ApplicationOptions options;
    std::string id;
    std::optional<std::uint16_t> debug_port;
    WebKitWebContext* web_context = nullptr;  // owned reference
    GMainLoop* loop = nullptr;                // owned reference
    GApplication* unique = nullptr;           // owned reference, once registered
    std::atomic<int> exit_code{0};
    CommandRegistry commands;
    ProgramHooks hooks;
    std::map<std::string, OpenWindow, std::less<>> windows;

    AppCore() = default;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;
    ~AppCore();

    const OpenWindow* find(std::string_view label) const;
    // Called by a window's "destroy" handler.
    void forget_window(std::string_view label);
    // Hands the event to the program's handler, if any.
    void tell(const WindowEvent& event) const;
};

// The web view of the open window `label`, or nullptr (for tests).
WebKitWebView* web_view_of(const Application& app, std::string_view label);

}  // namespace tw::shell
