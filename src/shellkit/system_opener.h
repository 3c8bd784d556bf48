#pragma once
// The desktop's opener: web links go to the user's browser, files to the
// application the desktop chose for their type. Nothing is ever run
// directly.
#include <filesystem>
#include <string>

namespace tw::shell {

// Hands the address to the desktop's default handler for its scheme.
// Throws tw::Error with the system's text when there is none or it fails.
void open_uri_with_system(const std::string& uri);

// The file:// address of a local file (absolute path), percent-encoded.
// Throws tw::Error when the path cannot be expressed as one.
std::string file_uri(const std::filesystem::path& file);

}  // namespace tw::shell
