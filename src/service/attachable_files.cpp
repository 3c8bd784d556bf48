/*
 * Decides whether a file may be attached: the path is first resolved to a canonical regular file,
 * then accepted for lying in the staging area or for being in the shared set that
 * allow_attachment_paths fills.
 */
#include "service/attachable_files.h"

#include <optional>
#include <system_error>

#include "store/staging_files.h"

namespace tw::service {
namespace fs = std::filesystem;
namespace {

// True when `path` lies strictly inside `folder`, by whole components.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    // Comparing whole components keeps /d/staging2/a out of /d/staging, which a plain text prefix
    // would let in.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

}  // namespace

void allow_attachment_paths(state::AppState& state, const std::vector<fs::path>& paths) {
    state.attachable.allow(paths);
}

bool attachment_path_allowed(state::AppState& state, const fs::path& path) {
    const std::optional<fs::path> file = state::canonical_regular_file(path);
    if (!file) return false;
    std::error_code error;
    const fs::path staging = fs::canonical(state.data_dir / store::staging_folder_name, error);
    if (!error && lies_inside(*file, staging)) return true;
    return state.attachable.allowed(*file);
}

}  // namespace tw::service
