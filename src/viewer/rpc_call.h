#pragma once
// The forwarding of a mail command to the Host of the open session.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// Sends the command `cmd` with `args` to the Host and answers its value.
// A session the Host no longer knows is renewed once with the remembered
// device tokens and the command sent again. Throws Error: "Unknown
// request" for a name that cannot be a command (1 to 32 of a-z and "_"),
// before any request; "signed-out" while signed out or when the session
// could not be renewed (the session then ends and the windows hear
// "remote-status" "signed-out"); the transport's text when no answer came
// (the windows hear "lost"; the session is kept); or the Host's refusal.
nlohmann::ordered_json rpc_call(ViewerState& state, ViewerPlatform& platform, std::string_view cmd,
                                const nlohmann::ordered_json& args);

// rpc_call, the value answered as the Host wrote it (one JSON value, "null"
// when its body was none): the page's answers, often a whole page of rows,
// are handed on without being parsed and written again.
std::string rpc_call_text(ViewerState& state, ViewerPlatform& platform, std::string_view cmd,
                          const nlohmann::ordered_json& args);

}  // namespace tw::viewer
