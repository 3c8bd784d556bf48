#include "shellkit/async_runtime.h"

#include <algorithm>
#include <future>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/processors.h"

namespace tw::shell {

struct AsyncRuntime::Pools {
    boost::asio::thread_pool tasks;
    boost::asio::thread_pool blocking;
    bool joined = false;

    Pools(unsigned task_threads, unsigned blocking_threads) : tasks(task_threads), blocking(blocking_threads) {}
};

namespace {

// One per processor the process may run on: more threads than that only
// hand each connection's steps from one to another, and on a machine
// shared through its affinity (two of eight processors) every hand-off is
// a wake-up and a context switch.
unsigned default_task_threads() { return std::max(2u, usable_processors()); }

// Enough for several dialogs, user checks and slow servers at once; each
// waits rather than computes.
constexpr unsigned kDefaultBlockingThreads = 16;

}  // namespace

AsyncRuntime::AsyncRuntime(unsigned task_threads, unsigned blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads ? task_threads : default_task_threads(),
                                     blocking_threads ? blocking_threads : kDefaultBlockingThreads)) {}

AsyncRuntime::~AsyncRuntime() {
    if (pools_ && !pools_->joined) {
        pools_->tasks.stop();
        pools_->blocking.stop();
        pools_->tasks.join();
        pools_->blocking.join();
    }
}

void AsyncRuntime::spawn(std::function<void()> task) {
    if (pools_) boost::asio::post(pools_->tasks, std::move(task));
}

void AsyncRuntime::spawn_blocking(std::function<void()> work) {
    if (pools_) boost::asio::post(pools_->blocking, std::move(work));
}

boost::asio::any_io_executor AsyncRuntime::executor() { return pools_->tasks.get_executor(); }

bool AsyncRuntime::shutdown(std::chrono::milliseconds limit) {
    if (!pools_ || pools_->joined) return true;
    pools_->tasks.stop();
    pools_->blocking.stop();
    std::promise<void> joined;
    std::future<void> done = joined.get_future();
    std::thread([pools = pools_.get(), joined = std::move(joined)]() mutable {
        pools->tasks.join();
        pools->blocking.join();
        joined.set_value();
    }).detach();
    if (done.wait_for(limit) != std::future_status::ready) {
        // The joining thread still uses the pools: keep them for good.
        (void)pools_.release();
        return false;
    }
    pools_->joined = true;
    return true;
}

}  // namespace tw::shell
