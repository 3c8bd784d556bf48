#pragma once
// A few threads that live as long as the pool and run the tasks handed to
// them, oldest first. Starting a thread costs more than a small task (its
// stack is mapped, guarded and unmapped again), so work that comes in many
// small rounds, such as a download's batches, keeps its threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tw {

class WorkerPool {
public:
    // `threads` threads (at least one) under the name `name`.
    WorkerPool(std::size_t threads, const std::string& name);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is still queued, then ends the threads.
    ~WorkerPool();

    std::size_t size() const { return threads_.size(); }

    // Queues `task`; its future answers what it returned or rethrows what
    // it threw.
    template <class Task>
    auto submit(Task task) -> std::future<std::invoke_result_t<Task&>> {
        using Result = std::invoke_result_t<Task&>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        auto result = packaged->get_future();
        post([packaged] { (*packaged)(); });
        return result;
    }

    // Queues a task nobody waits for. It must not throw.
    void post(std::function<void()> task);

private:
    void serve(const std::string& name);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: they end before the queue goes
};

}  // namespace tw
