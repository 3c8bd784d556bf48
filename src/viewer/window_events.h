#pragma once
// What the viewer does with the events of its windows.
#include "shellkit/window_event.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

inline constexpr std::string_view kComposeWindowPrefix = "compose-";

// Main thread. Files dropped on a compose window become files the page may
// upload (allow_dropped_paths); every other event, and drops on any other
// window, change nothing.
void viewer_window_event(ViewerState& state, const shell::WindowEvent& event);

}  // namespace tw::viewer
