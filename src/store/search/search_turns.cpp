/*
 * Gives each caller a shared counter: begin raises it and hands out the new number, and a turn
 * counts as replaced once the counter has moved on. The counter's reference count also tells which
 * callers still hold turns.
 */
#include "store/search/search_turns.h"

#include <iterator>

namespace tw::store::search {

SearchTurns::Turn SearchTurns::begin(const std::string& caller) {
    std::lock_guard lock(mutex_);
    forget_idle_callers();
    std::shared_ptr<Caller>& entry = callers_[caller];
    if (!entry) entry = std::make_shared<Caller>();
    // fetch_add returns the old value, so a new caller's first turn is number 1.
    const std::uint64_t number = entry->newest.fetch_add(1, std::memory_order_relaxed) + 1;
    return Turn(entry, number);
}

std::size_t SearchTurns::held(const std::string& caller) const {
    std::lock_guard lock(mutex_);
    const auto found = callers_.find(caller);
    if (found == callers_.end()) return 0;
    // One reference is the table's own and is not counted.
    return static_cast<std::size_t>(found->second.use_count() - 1);
}

std::size_t SearchTurns::kept() const {
    std::lock_guard lock(mutex_);
    return callers_.size();
}

void SearchTurns::forget_idle_callers() {
    // Only the table holds an idle caller: no search of it is running.
    for (auto it = callers_.begin(); it != callers_.end();)
        it = it->second.use_count() == 1 ? callers_.erase(it) : std::next(it);
}

}  // namespace tw::store::search
