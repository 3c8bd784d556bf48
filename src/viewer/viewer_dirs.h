#pragma once
// Where the viewer keeps its settings file and its copies of opened
// attachments, and keeping those folders private.
#include <filesystem>
#include <string_view>

#include "base/environment.h"

namespace tw::viewer {

inline constexpr const char* kRemoteDirVariable = "TANGLEWICK_REMOTE_DIR";
inline constexpr std::string_view kProductName = "Tanglewick Remote";

// TANGLEWICK_REMOTE_DIR when it is set to Unicode text, unchanged (empty
// meaning the working directory); else <XDG_DATA_HOME or
// $HOME/.local/share>/<the viewer's application identifier>. Relative
// values of XDG_DATA_HOME and HOME are not used. Throws Error with the
// user's text when there is no usable home folder: settings kept in a
// shared temporary folder could be read or replaced by others.
std::filesystem::path resolve_viewer_data_dir(const Environment& environment);

// <XDG_CACHE_HOME or $HOME/.cache>/Tanglewick Remote/open, where opened
// attachments are written. Throws like resolve_viewer_data_dir.
std::filesystem::path resolve_viewer_cache_dir(const Environment& environment);

// Creates the folder and its missing parents (new ones owner-only) and makes
// the folder itself owner-only (0700). The empty path (the working
// directory) is left as it is. Throws Error with the system's text.
void make_private_dir(const std::filesystem::path& dir);

}  // namespace tw::viewer
