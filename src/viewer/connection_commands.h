#pragma once
// Signing in to a Host again with the remembered device tokens, shared by
// the page's connection_resume, the forwarded commands and the event watch
// (the connection commands themselves are in the group table).
#include <cstdint>

#include <nlohmann/json.hpp>

#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// Signs in again with the device tokens of the remembered addresses,
// replaces the session, starts its event watch and answers the connection
// record. Waits its turn behind any other connection command; when that
// one left a new session in place, answers the record without signing in
// again. Throws Error: "not-remembered" (no request made), "signed-out"
// (the Host knows none of the tokens; they are forgotten), "The Host did
// not start a session", or the Host's or the transport's text (the tokens
// kept).
nlohmann::ordered_json resume_session(ViewerState& state, ViewerPlatform& platform);

// The same for a caller whose session of generation `seen` the Host
// refused: a session newer than `seen`, found once its turn comes, is
// taken up without signing in again.
nlohmann::ordered_json resume_session_after(ViewerState& state, ViewerPlatform& platform, std::uint64_t seen);

// Ends the session of generation `seen` that could not be renewed and
// tells the windows "signed-out"; does nothing when a newer session, or
// none, is in place by now.
void end_refused_session(ViewerState& state, ViewerPlatform& platform, std::uint64_t seen);

}  // namespace tw::viewer
