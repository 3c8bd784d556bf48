#pragma once
// The shell's window-event handler: files dropped on a compose window may
// then be attached, and the main window's coming and going drives the
// tray's new-mail mark. Everything else is the shell's default.
#include "shellkit/window_event.h"

namespace tw::app {

class Desktop;

// Main thread. Before the normal start only the main window is followed.
void window_event_handler(Desktop& desktop, const shell::WindowEvent& event);

}  // namespace tw::app
