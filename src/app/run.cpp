/*
 * Brings the client up in a fixed order. run() settles the data folder, then run_client() claims
 * uniqueness, takes the folder's lock, makes the runtime and the Desktop, connects the hooks and
 * enters the event loop. A standard exception from any of these steps becomes the message and the
 * failure status.
 */
#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "shellkit/async_runtime.h"
#include "app/browser_args.h"
#include "app/data_dir.h"
#include "app/data_dir_lock.h"
#include "app/desktop.h"
#include "app/window_events.h"
#include "base/error.h"
#include "shellkit/application.h"
#include "shellkit/assets.h"
#include "shellkit/inspector_environment.h"

namespace tw::app {
namespace {

constexpr int kStartFailed = 101;
// How long the end of the program waits for running command tasks.
constexpr std::chrono::seconds kTaskGrace{5};

shell::ApplicationOptions shell_options(bool by_webdriver) {
    return shell::program_options("Tanglewick", shell::embedded_assets(), browser_args(by_webdriver));
}

void connect_hooks(shell::Application& app, const std::shared_ptr<Desktop>& desktop, const Dispatcher& dispatcher) {
    shell::ProgramHooks hooks;
    // The hooks hold bare references, so `app` does not own the Desktop; they must not be called
    // once it is gone.
    hooks.invoke = [&desktop = *desktop, dispatcher](shell::PageCall& call) { return dispatcher(desktop, call); };
    hooks.window_events = [&desktop = *desktop](const shell::WindowEvent& event) {
        window_event_handler(desktop, event);
    };
    hooks.on_activate = [&desktop = *desktop] {
        log_diagnostic("another launch on this data folder brought this window forward");
        desktop.present();
    };
    app.set_hooks(std::move(hooks));
}

// The part of the run that needs the display and the data folder.
int run_client(const std::filesystem::path& data_dir, const Dispatcher& dispatcher, bool by_webdriver) {
    shell::Application app(shell_options(by_webdriver));
    const bool chosen_folder = std::getenv(kDataDirVariable) != nullptr;
    // Another running copy ends this launch with status 0, before the lock or the store is
    // touched.
    if (!app.claim_uniqueness(unique_application_id(app.id(), data_dir, chosen_folder))) return 0;
    // Declared before the runtime and the Desktop, so it is released after this function has let
    // go of both.
    std::optional<DataDirLock> lock = DataDirLock::take(data_dir);
    if (!lock) throw Error(already_running_text(data_dir));

    shell::AsyncRuntime runtime;
    auto desktop = std::make_shared<Desktop>(app, runtime, data_dir);
    connect_hooks(app, desktop, dispatcher);
    int status = 0;
    try {
        desktop->setup_app();
        status = app.run();
    } catch (...) {
        desktop->close();
        throw;
    }
    desktop->close();
    // `app` is destroyed after `desktop`, being declared first, and would otherwise keep hooks
    // that refer to it.
    app.set_hooks({});
    // Comes after close(); tasks still running after five seconds are logged and leave the status
    // unchanged.
    if (!runtime.shutdown(kTaskGrace)) log_diagnostic("some commands were still running at the end");
    return status;
}

}  // namespace

int run(const Dispatcher& dispatcher, bool by_webdriver) {
    shell::forget_inspector_variables();
    try {
        forget_empty_data_dir_variable();
        const std::filesystem::path data_dir = resolve_data_dir();
        prepare_data_dir(data_dir);
        return run_client(data_dir, dispatcher, by_webdriver);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while running Tanglewick: %s\n", error.what());
        return kStartFailed;
    }
}

}  // namespace tw::app
