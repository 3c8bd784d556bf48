#pragma once
// Which files a draft may attach: those the user picked in this program's
// file dialog or dropped on a compose window, and those waiting in the
// staging area (forwarded attachments, remote uploads). A page, local or
// remote, therefore cannot have an arbitrary file of the computer mailed
// by naming its path.
#include <filesystem>
#include <vector>

#include "state/app_state.h"

namespace tw::service {

// Adds each path to the attachable set in its canonical form; a path that
// is relative, steps up with "..", cannot be resolved or is not a regular
// file (a folder, a device, a FIFO) is skipped silently.
void allow_attachment_paths(state::AppState& state, const std::vector<std::filesystem::path>& paths);

// True when the path is absolute, has no ".." step and resolves to a
// regular file that lies inside the data folder's staging area or was
// allowed. A symbolic link answers for what it points to: one from the
// staging area to elsewhere, or to a file nobody picked, is refused.
bool attachment_path_allowed(state::AppState& state, const std::filesystem::path& path);

}  // namespace tw::service
