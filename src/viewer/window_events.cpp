/*
 * Passes files dropped on windows labelled "compose-..." to allow_dropped_paths, and lets every
 * other event go by.
 */
#include "viewer/window_events.h"

#include "viewer/dropped_files.h"

namespace tw::viewer {

void viewer_window_event(ViewerState& state, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::files_dropped && event.label.starts_with(kComposeWindowPrefix))
        allow_dropped_paths(state, event.paths);
}

}  // namespace tw::viewer
