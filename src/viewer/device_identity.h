#pragma once
// How this computer names itself to the Host.
#include <filesystem>
#include <string>

namespace tw::viewer {

inline constexpr const char* kHostnameFile = "/etc/hostname";
inline constexpr const char* kDefaultDeviceName = "Linux computer";

// The file's text trimmed of white space at both ends; "Linux computer" when
// it cannot be read or holds nothing else. Read afresh at every call, so a
// renamed computer is seen at the next sign-in. Never throws.
std::string read_device_name(const std::filesystem::path& hostname_file = kHostnameFile);

}  // namespace tw::viewer
