#pragma once
// The desktop client in a benchmark's own process, as the program builds it.
#include <filesystem>
#include <memory>

#include "app/async_runtime.h"
#include "app/desktop.h"
#include "app/window_events.h"
#include "service/commands/dispatcher.h"
#include "shellkit/application.h"

namespace tw::bench {

// The Desktop over `data_dir`, with the program's command dispatcher and
// window-event handler hooked into `app`; nothing is started yet. `app` and
// `runtime` outlive it.
inline std::shared_ptr<app::Desktop> hooked_desktop(shell::Application& app, app::AsyncRuntime& runtime,
                                                    const std::filesystem::path& data_dir) {
    auto desktop = std::make_shared<app::Desktop>(app, runtime, data_dir);
    shell::ProgramHooks hooks;
    hooks.invoke = [&desktop = *desktop](shell::PageCall& call) { return commands::invoke_handler(desktop, call); };
    hooks.window_events = [&desktop = *desktop](const shell::WindowEvent& e) { app::window_event_handler(desktop, e); };
    app.set_hooks(std::move(hooks));
    return desktop;
}

}  // namespace tw::bench
