#include "store/db/transaction_files.h"

#include <algorithm>

#include "store/message_files.h"

namespace tw::store::db {

void TransactionFiles::will_write(const std::filesystem::path& data_dir, std::span<const MessageFileName> names) {
    journal_.add(data_dir, names);
    data_dir_ = data_dir;
    written_.insert(written_.end(), names.begin(), names.end());
}

void TransactionFiles::remove_written_since(std::size_t mark) noexcept {
    for (std::size_t at = mark; at < written_.size(); ++at)
        remove_written_message_file(data_dir_, written_[at].account_id, written_[at].message_id);
    written_.resize(std::min(mark, written_.size()));
}

void TransactionFiles::settled() noexcept {
    journal_.discard();
    written_.clear();
    removals_queued_ = false;
}

void TransactionFiles::abandoned() noexcept {
    journal_.leave();
    written_.clear();
    removals_queued_ = false;
}

}  // namespace tw::store::db
