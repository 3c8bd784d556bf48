#pragma once
// The set of files a draft may attach because the user chose them on this
// computer.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tw::state {

// The canonical form of an absolute path without ".." steps that resolves
// to an existing regular file (not a folder, device or FIFO); else nothing.
std::optional<std::filesystem::path> canonical_regular_file(const std::filesystem::path& path);

// Canonical paths of the files a draft may attach: picked in this
// program's file dialog or dropped on a compose window. Only regular files
// are taken: a device or a FIFO named by a drop never becomes attachable.
class AttachableFiles {
public:
    // Adds the canonical_regular_file of each path; skips paths that have
    // none.
    void allow(const std::vector<std::filesystem::path>& paths);
    // True when the canonical_regular_file of `path` was allowed.
    bool allowed(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> paths_;
};

}  // namespace tw::state
