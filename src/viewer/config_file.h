#pragma once
// remote.json on disk: read once at start, written whole after every change.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "viewer/config.h"

namespace tw::viewer {

inline constexpr const char* kConfigFileName = "remote.json";

// The settings file of a data folder (the empty path: the working directory).
std::filesystem::path config_path(const std::filesystem::path& data_dir);

struct LoadedConfig {
    Config config;
    // Set when a file was there but could not be read: the user's text
    // saying what was lost and where the file was kept.
    std::optional<std::string> notice;
};

// The folder's record, with a new device identifier when it has none. A
// missing file gives a new record. A file that cannot be read or parsed
// gives a new record too, but is first moved aside under a name of its own
// (never over another file), so that the Host and the fingerprint pinned in
// it are not silently replaced by a first contact that trusts any
// certificate; the notice tells the user. Never throws.
LoadedConfig load_config_file(const std::filesystem::path& data_dir);

// Writes the record produced by `current` as the folder's settings file:
// the folder is made owner-only, the text goes to a temporary file (0600)
// that is synced and renamed over remote.json. The whole step, `current`
// included, runs under an exclusive lock on the folder, so that saves of
// this and of any other process follow each other whole and the last one
// carries the newest record. Throws Error with the system's text.
void write_config_file(const std::filesystem::path& data_dir, const std::function<Config()>& current);

}  // namespace tw::viewer
