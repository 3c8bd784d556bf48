/*
 * Passes dropped paths to the list of files a compose window may attach, and hands every window
 * event to the tray.
 */
#include "app/window_events.h"

#include <ctime>
#include <string_view>

#include "app/desktop.h"
#include "app/windows.h"

namespace tw::app {

void window_event_handler(Desktop& desktop, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::files_dropped &&
        std::string_view(event.label).starts_with(kComposePrefix)) {
        // Without a state yet, the drop allows nothing.
        if (auto state = desktop.state()) state->attachable.allow(event.paths);
    }
    const std::optional<shell::Window> window = desktop.application().window(event.label);
    // A label with no window counts as not minimised.
    const bool minimised = window && window->is_minimised();
    desktop.tray().track_main_window(event, minimised, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace tw::app
