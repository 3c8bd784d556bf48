#pragma once
// Files of this computer described as the composer lists them: path, name
// and size.
#include <filesystem>
#include <optional>
#include <vector>

#include "records/draft.h"

namespace tw::service {

// The file as an AttachIn (invalid UTF-8 in its path and name replaced);
// nothing when it cannot be examined (links followed), is not a regular
// file or has no name.
std::optional<records::AttachIn> attach_in_for_path(const std::filesystem::path& path);

// attach_in_for_path of each path, in order, without those left out.
std::vector<records::AttachIn> describe_files(const std::vector<std::filesystem::path>& paths);

}  // namespace tw::service
