#pragma once
// The desktop client in a benchmark's own process, as the program builds it.
#include <chrono>
#include <filesystem>
#include <memory>

#include "shellkit/async_runtime.h"
#include "app/desktop.h"
#include "app/window_events.h"
#include "service/commands/dispatcher.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/assets.h"

namespace tw::bench {

// The Desktop over `data_dir`, with the program's command dispatcher and
// window-event handler hooked into `app`; nothing is started yet. `app` and
// `runtime` outlive it.
inline std::shared_ptr<app::Desktop> hooked_desktop(shell::Application& app, shell::AsyncRuntime& runtime,
                                                    const std::filesystem::path& data_dir) {
    auto desktop = std::make_shared<app::Desktop>(app, runtime, data_dir);
    shell::ProgramHooks hooks;
    hooks.invoke = [&desktop = *desktop](shell::PageCall& call) { return commands::invoke_handler(desktop, call); };
    hooks.window_events = [&desktop = *desktop](const shell::WindowEvent& e) { app::window_event_handler(desktop, e); };
    app.set_hooks(std::move(hooks));
    return desktop;
}

// Iterates the main loop until the main window's page has finished loading,
// for at most a minute.
inline void wait_for_main_page(shell::Application& app) {
    WebKitWebView* view = shell::web_view_of(app, "main");
    bool finished = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &finished);
}

// The desktop client as the program starts it on `data_dir`, with the
// embedded front end, its main window's page loaded.
struct StartedClient {
    explicit StartedClient(const std::filesystem::path& data_dir)
        : app([] {
              shell::ApplicationOptions options;
              options.assets = shell::embedded_assets();
              return options;
          }()),
          desktop(hooked_desktop(app, runtime, data_dir)) {
        desktop->setup_app();
        wait_for_main_page(app);
    }

    shell::Application app;
    shell::AsyncRuntime runtime;
    std::shared_ptr<app::Desktop> desktop;
};

}  // namespace tw::bench
