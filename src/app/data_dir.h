#pragma once
// Where the desktop client keeps its mail, and making that folder ready.
#include <filesystem>

#include "app/environment.h"

namespace tw::app {

inline constexpr const char* kDataDirVariable = "TANGLEWICK_DATA_DIR";

// TANGLEWICK_DATA_DIR when it is set to non-empty Unicode text, unchanged;
// else $XDG_DATA_HOME/Tanglewick when XDG_DATA_HOME is set and not empty;
// else $HOME/.local/share/Tanglewick when HOME is set; else ./Tanglewick.
// An empty TANGLEWICK_DATA_DIR counts as unset, so that the working
// directory never becomes the data folder. Touches no file; never fails.
std::filesystem::path resolve_data_dir(const Environment& environment);
std::filesystem::path resolve_data_dir();

// Unsets TANGLEWICK_DATA_DIR when it is set but empty, so that every part of
// the program (the secret-store entries, the user check) treats it alike.
void forget_empty_data_dir_variable();

// Creates the folder and its missing parents and makes the folder itself
// owner-only (0700). Throws Error when it cannot be made, when the folder
// (links followed) belongs to another user, whose folder is then left as it
// is, or when its mode cannot be set or does not hold: mail never sits in a
// folder others own or read.
void prepare_data_dir(const std::filesystem::path& data_dir);

// Removes <data>/staging with everything in it; failures are ignored (the
// next start tries again).
void remove_staging(const std::filesystem::path& data_dir) noexcept;

// Removes <data>/staging/open, the plain copies of opened attachments, at
// the end of the program; failures are ignored (the next start tries
// again).
void remove_opened_attachments(const std::filesystem::path& data_dir) noexcept;

}  // namespace tw::app
