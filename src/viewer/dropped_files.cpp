/*
 * Records the files that were dropped and narrows a list of requested paths to those among them.
 * Both functions bring paths into the same canonical form, so a relative spelling or a link still
 * matches.
 */
#include "viewer/dropped_files.h"

#include <optional>
#include <system_error>

namespace tw::viewer {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> canonical_form(const fs::path& path) {
    std::error_code error;
    // With an error_code, a path that cannot be resolved gives nullopt, not an exception.
    fs::path canonical = fs::canonical(path, error);
    if (error) return std::nullopt;
    return canonical;
}

}  // namespace

void allow_dropped_paths(ViewerState& state, const std::vector<fs::path>& paths) {
    auto dropped = state.dropped_files.lock();
    for (const fs::path& path : paths) {
        if (std::optional<fs::path> canonical = canonical_form(path)) dropped->insert(std::move(*canonical));
    }
}

std::vector<fs::path> dropped_among(ViewerState& state, const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    auto dropped = state.dropped_files.lock();
    for (const fs::path& path : paths) {
        std::optional<fs::path> canonical = canonical_form(path);
        if (canonical && dropped->contains(*canonical)) kept.push_back(std::move(*canonical));
    }
    return kept;
}

}  // namespace tw::viewer
