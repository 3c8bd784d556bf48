#pragma once
// What a connection's open transaction did to files: the files it wrote for
// its new rows, and whether it queued files of deleted rows for removal. The
// transaction and savepoint guards act on it when they end
// (store/db/file_removals.h).
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace tw::store::db {

class TransactionFiles {
public:
    void wrote(std::filesystem::path path) { written_.push_back(std::move(path)); }

    // A position in the list of written files: a savepoint begun here owns
    // the files written after it.
    std::size_t mark() const { return written_.size(); }

    // Removes the files written after the mark and forgets them. Failures,
    // a file never written included, are ignored.
    void remove_written_since(std::size_t mark) noexcept {
        std::error_code ignored;
        for (std::size_t at = mark; at < written_.size(); ++at) std::filesystem::remove(written_[at], ignored);
        written_.resize(std::min(mark, written_.size()));
    }

    void note_queued_removals() { removals_queued_ = true; }
    bool removals_queued() const { return removals_queued_; }

    // The transaction ended: nothing it wrote is undone any more.
    void clear() noexcept {
        written_.clear();
        removals_queued_ = false;
    }

private:
    std::vector<std::filesystem::path> written_;
    bool removals_queued_ = false;
};

}  // namespace tw::store::db
