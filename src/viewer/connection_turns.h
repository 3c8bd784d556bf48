#pragma once
// The connection commands (probe aside) take turns: a sign-in, a resume
// or a disconnect runs only once the one before it has finished, so two
// of them never race to leave their own session in place, and a resume
// that waited can take up the session the one before it left.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tw::viewer {

class ConnectionTurns {
public:
    // Waits until no other connection command runs; the turn lasts as long
    // as the lock. Called on task threads only, never the main thread.
    std::unique_lock<std::mutex> take() {
        count_waiting(+1);
        std::unique_lock turn(turn_);
        count_waiting(-1);
        return turn;
    }

    // Waits until `count` commands wait for their turn, or `limit` passes;
    // true when they do. Lets a test line up commands behind a turn it holds.
    bool wait_until_waiting(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(counting_);
        return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
    }

private:
    void count_waiting(int change) {
        {
            std::lock_guard lock(counting_);
            waiting_ = static_cast<std::size_t>(static_cast<long>(waiting_) + change);
        }
        changed_.notify_all();
    }

    std::mutex turn_;
    std::mutex counting_;
    std::condition_variable changed_;
    std::size_t waiting_ = 0;
};

}  // namespace tw::viewer
