#pragma once
// Searches typed into one window replace each other: a person typing a word
// starts a search at nearly every key, and only the newest answer is read.
// Each search takes a turn for its caller; a newer turn of the same caller
// tells the older search to stop costing time, while callers leave each
// other alone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tw::store::search {

class SearchTurns {
    struct Caller {
        std::atomic<std::uint64_t> newest{0};
    };

public:
    // One search's place in its caller's line.
    class Turn {
    public:
        // True once a newer search of the same caller has begun. Safe from
        // any thread.
        bool replaced() const { return caller_->newest.load(std::memory_order_relaxed) != number_; }

    private:
        friend class SearchTurns;
        Turn(std::shared_ptr<Caller> caller, std::uint64_t number) : caller_(std::move(caller)), number_(number) {}
        std::shared_ptr<Caller> caller_;
        std::uint64_t number_;
    };

    // A new turn for `caller` (a window's label), which replaces the
    // caller's turns still held.
    Turn begin(const std::string& caller);

    // Searches of `caller` whose turns are still held.
    std::size_t held(const std::string& caller) const;
    // Callers the table keeps: those with turns held, and idle ones only
    // until the next turn begins, so that windows and sessions long gone
    // do not pile up.
    std::size_t kept() const;

private:
    void forget_idle_callers();

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Caller>> callers_;
};

}  // namespace tw::store::search
