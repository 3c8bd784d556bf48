#pragma once
// Files that belong to deleted rows. They are collected while the rows are
// deleted and removed only after the transaction has committed, so that a
// rollback never leaves rows whose files are gone.
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace tw::store::db {

struct FileRemovals {
    std::vector<std::pair<std::int64_t, std::int64_t>> messages;  // (account id, message id)
    std::vector<std::int64_t> account_dirs;                        // mail/<account id> as a whole
};

// Removes the collected message files (sealed and older plain form) and
// account folders under the data directory. Failures, a missing file
// included, are ignored: a leftover file never blocks a deletion.
void remove_files(const std::filesystem::path& data_dir, const FileRemovals& removals);

}  // namespace tw::store::db
