#pragma once
// The counter that tells an event watch whether it is still the current
// one: every new watch and every end of a session raises it. A watch
// reads it without a lock, and one waiting between attempts is woken at
// once by a raise, so a replaced or ended session never keeps it asleep.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tw::viewer {

class WatchGeneration {
public:
    std::uint64_t current() const noexcept { return value_.load(); }

    // Raises the counter and wakes every waiter; answers the new value.
    std::uint64_t raise() {
        const std::uint64_t raised = ++value_;
        // Taken so that a waiter between its check and its wait is not missed.
        { std::lock_guard lock(mutex_); }
        woken_.notify_all();
        return raised;
    }

    // Waits `delay`, or less when the counter moves away from `mine`.
    // True when it still equals `mine` at the end.
    bool wait_while_current(std::uint64_t mine, std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex_);
        return !woken_.wait_for(lock, delay, [&] { return value_.load() != mine; });
    }

private:
    std::atomic<std::uint64_t> value_{0};
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace tw::viewer
