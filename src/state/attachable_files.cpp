/*
 * Keeps the record of files that may be attached and answers whether a path is among them. Both
 * storing and asking go through canonical_regular_file, so a symbolic link and its target count as
 * the same file.
 */
#include "state/attachable_files.h"

#include <system_error>

namespace tw::state {
namespace fs = std::filesystem;
namespace {

// Dialogs and drops hand over absolute paths without "..": anything else
// comes from a page trying its luck.
bool plain_absolute(const fs::path& path) {
    if (!path.is_absolute()) return false;
    // Compared by component: "/a/b..c" passes, "/a/../b" does not.
    for (const fs::path& part : path) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> canonical_regular_file(const fs::path& path) {
    if (!plain_absolute(path)) return std::nullopt;
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) return std::nullopt;
    const bool regular = fs::is_regular_file(real, error);
    if (error || !regular) return std::nullopt;
    return real;
}

void AttachableFiles::allow(const std::vector<fs::path>& paths) {
    std::vector<fs::path> canonical;
    for (const fs::path& path : paths) {
        if (auto real = canonical_regular_file(path)) canonical.push_back(std::move(*real));
    }
    // Taken after the paths are resolved, so slow file system work does not hold up other threads.
    std::lock_guard lock(mutex_);
    paths_.insert(canonical.begin(), canonical.end());
}

bool AttachableFiles::allowed(const fs::path& path) const {
    // Resolved afresh at each call: a file deleted since it was allowed gives false.
    const std::optional<fs::path> real = canonical_regular_file(path);
    if (!real) return false;
    std::lock_guard lock(mutex_);
    return paths_.contains(*real);
}

}  // namespace tw::state
