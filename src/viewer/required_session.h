#pragma once
// The session a command's request to the Host goes out in.
#include "viewer/viewer_state.h"

namespace tw::viewer {

// A copy of the current session. Throws Error "signed-out" when there is
// none, before anything is sent.
HostSession required_session(ViewerState& state);

}  // namespace tw::viewer
