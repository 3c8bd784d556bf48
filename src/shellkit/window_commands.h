#pragma once
// The window operations a page may ask for its own window: each acts on the
// window whose page made the call and answers null.
#include <memory>

#include "shellkit/command_registry.h"

namespace tw::shell {

struct AppCore;

// Adds "window_minimize", "window_toggle_maximize", "window_close",
// "window_destroy", "window_set_title" ({title: text}),
// "window_start_dragging" and "window_hold_close" ({hold: bool}).
void register_window_commands(CommandRegistry& registry, const std::weak_ptr<AppCore>& core);

}  // namespace tw::shell
