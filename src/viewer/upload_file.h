#pragma once
// The one upload step of the viewer's attachment commands: a local file
// sent whole to the Host of the current session, which keeps a copy for
// the session's drafts.
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// The largest file that may be attached (the Host refuses more).
inline constexpr std::uintmax_t kUploadLimit = 50ull * 1024 * 1024;

// Sends the file at `path` with POST /v1/upload?name=<its file name> and
// answers the Host's JSON reply (its AttachIn record). The metadata is
// checked and the file read on the blocking threads; nothing is read of a
// file that is too large. Throws Error with "That is not a file" (no file
// name), "<name> is not a file", "<name> is larger than 50 MB, which is too
// big to attach", the system's text, "signed-out" (nothing sent), or the
// texts of check_response and transport_error_text.
nlohmann::ordered_json upload_file(ViewerState& state, ViewerPlatform& platform, const std::filesystem::path& path);

}  // namespace tw::viewer
