#pragma once
// What a connection's open transaction did to files: the message files it
// wrote for its new rows (named in its journal before they were written,
// store/db/uncommitted_journal.h), and whether it queued files of deleted
// rows for removal. The transaction and savepoint guards act on it when they
// end (store/db/file_removals.h).
#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "store/db/uncommitted_journal.h"

namespace tw::store::db {

class TransactionFiles {
public:
    // Notes message files about to be written under `data_dir`: they go to
    // the transaction's journal first. Throws Error when they cannot be
    // noted; they must not be written then.
    void will_write(const std::filesystem::path& data_dir, std::span<const MessageFileName> names);

    // A position in the list of written files: a savepoint begun here owns
    // the files written after it.
    std::size_t mark() const { return written_.size(); }

    // Removes the files written after the mark and forgets them. Failures,
    // a file never written included, are ignored.
    void remove_written_since(std::size_t mark) noexcept;

    void note_queued_removals() { removals_queued_ = true; }
    bool removals_queued() const { return removals_queued_; }

    // The transaction ended, and each file it wrote is its committed row's
    // or was removed: nothing is undone any more, and the journal goes.
    void settled() noexcept;
    // The transaction ended without telling whether its rows were kept (a
    // failed commit), or a new one begins while files are still noted: the
    // files are forgotten here and left to the next start's sweep.
    void abandoned() noexcept;

private:
    std::filesystem::path data_dir_;
    std::vector<MessageFileName> written_;
    UncommittedJournal journal_;
    bool removals_queued_ = false;
};

}  // namespace tw::store::db
