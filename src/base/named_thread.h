#pragma once
// Background threads under a name the system shows. Linux keeps 15
// characters of a thread's name.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tw {

inline constexpr std::size_t max_thread_name = 15;

// Gives the calling thread a name the system shows (cut to 15 characters);
// threads it starts afterwards inherit it.
void name_this_thread(const std::string& name);

// Starts a thread under that name (cut to 15 characters) running `body`;
// an exception leaving `body` ends the thread with a diagnostic. The caller
// owns the thread and must join it. Nothing when the system cannot start a
// thread; `body` then never runs.
std::optional<std::thread> start_joinable_named_thread(const std::string& name, std::function<void()> body);

// The same, detached: for threads that run until the process ends. False
// when the system cannot start a thread.
bool start_named_thread(const std::string& name, std::function<void()> body);

// A named thread its owner waits for: `finished` tells, without blocking,
// when the body has returned, so that joining then takes no time. One that
// is dropped unjoined is let go to run on.
class OwnedThread {
public:
    // Starts `body` like start_joinable_named_thread; nothing when no thread
    // can be started.
    static std::optional<OwnedThread> start(const std::string& name, std::function<void()> body);

    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&&) = delete;
    ~OwnedThread() { detach(); }

    bool finished() const { return finished_->load(); }
    // Waits for the thread to end; nothing once joined or let go.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    void detach() {
        if (thread_.joinable()) thread_.detach();
    }

private:
    OwnedThread(std::thread thread, std::shared_ptr<std::atomic<bool>> finished)
        : thread_(std::move(thread)), finished_(std::move(finished)) {}

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace tw
