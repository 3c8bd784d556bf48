/*
 * Keeps all answers under one shared change mark, so a single comparison tells whether the whole
 * list still holds.
 */
#include "store/db/counts_memo.h"

#include <algorithm>

namespace tw::store::db {

std::optional<std::vector<std::int64_t>> CountsMemo::find(std::string_view sql, const ChangeMark& mark) const {
    if (mark != mark_) return std::nullopt;
    const auto kept = std::find_if(answers_.begin(), answers_.end(), [&](const auto& entry) { return entry.first == sql; });
    if (kept == answers_.end()) return std::nullopt;
    return kept->second;
}

void CountsMemo::keep(std::string sql, const ChangeMark& mark, std::vector<std::int64_t> answer) {
    if (mark != mark_) {
        answers_.clear();
        mark_ = mark;
    }
    // Dropping the old entry before the capacity test means that renewing one of 16 kept texts
    // pushes out no other.
    std::erase_if(answers_, [&](const auto& entry) { return entry.first == sql; });
    if (answers_.size() >= kCapacity) answers_.erase(answers_.begin());
    answers_.emplace_back(std::move(sql), std::move(answer));
}

}  // namespace tw::store::db
