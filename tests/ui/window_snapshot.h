#pragma once
// Pictures of a web view as the user sees it, kept as test artefacts.
#include <webkit2/webkit2.h>

#include <filesystem>

namespace tw::test {

// Saves what `view` shows now as a PNG file; false when no picture could be
// taken or written.
bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png);

}  // namespace tw::test
