#pragma once
// The files dropped on compose windows: the only local files the page may
// name for upload, so that a page cannot send any file it likes to the Host.
#include <filesystem>
#include <vector>

#include "viewer/viewer_state.h"

namespace tw::viewer {

// Adds the canonical form (absolute, links resolved) of each path to
// `state.dropped_files`; a path that has none (it does not exist) is
// skipped. Never fails.
void allow_dropped_paths(ViewerState& state, const std::vector<std::filesystem::path>& paths);

// The canonical forms of the given paths that were dropped, in the given
// order; the rest are left out without an error.
std::vector<std::filesystem::path> dropped_among(ViewerState& state, const std::vector<std::filesystem::path>& paths);

}  // namespace tw::viewer
