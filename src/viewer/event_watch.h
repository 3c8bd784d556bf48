#pragma once
// The watch of the Host's event stream, one per session: it passes the
// Host's mail events on to the windows, tells them through "remote-status"
// whether the Host can be reached, and opens the stream again after a
// break, waiting 1, 2, 4, then 5 s between attempts.
#include <cstdint>
#include <memory>
#include <string_view>

#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// Sends "remote-status" {"state": state} to every window: "connected",
// "lost" or "signed-out". Never fails.
void emit_remote_status(ViewerPlatform& platform, std::string_view state);

// Starts the watch of the session that `generation` belongs to (as
// replace_session answered it), on the run time's blocking threads: the
// watch waits on the Host for as long as the session lasts.
void start_event_watch(ViewerState& state, ViewerPlatform& platform, std::uint64_t generation);

// The watch itself, until the session is cleared or replaced (`generation`
// moves away from `mine`) or the Host refuses the stream with 401; then a
// resume, when it succeeds, has a watch of its own.
void watch_events(const std::shared_ptr<ViewerState>& state, ViewerPlatform& platform, std::uint64_t mine);

}  // namespace tw::viewer
