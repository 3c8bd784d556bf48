#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/worker_pool.h"

namespace tw {
namespace {

// The items of one parallel_for and who is working on them. Helpers hold it
// too: one that starts after the caller returned finds no item left and
// touches nothing of the caller's.
struct SharedItems {
    SharedItems(std::size_t item_count, const std::function<void(std::size_t)>& item_body)
        : count(item_count), body(&item_body) {}

    // Takes items until none is left.
    void work() {
        for (std::size_t at = next++; at < count; at = next++) {
            try {
                (*body)(at);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    }

    void help() {
        {
            std::lock_guard lock(mutex);
            ++helping;
        }
        work();
        std::lock_guard lock(mutex);
        if (--helping == 0) helpers_done.notify_all();
    }

    // Once the caller's own work() returned, every item is taken: what is
    // left is waiting for helpers still on one.
    void wait_for_helpers() {
        std::unique_lock lock(mutex);
        helpers_done.wait(lock, [this] { return helping == 0; });
    }

    std::atomic<std::size_t> next{0};
    const std::size_t count;
    const std::function<void(std::size_t)>* body;
    std::mutex mutex;
    std::condition_variable helpers_done;
    std::size_t helping = 0;
    std::exception_ptr failure;
};

}  // namespace

void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& body) {
    SharedItems items(count, body);
    const std::size_t helpers = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
    std::vector<std::jthread> running;
    running.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) running.emplace_back([&items] { items.work(); });
    items.work();
    running.clear();
    if (items.failure) std::rethrow_exception(items.failure);
}

void parallel_for(WorkerPool& helpers, std::size_t count, const std::function<void(std::size_t)>& body) {
    const auto items = std::make_shared<SharedItems>(count, body);
    const std::size_t asked = count > 0 ? std::min(helpers.size(), count - 1) : 0;
    for (std::size_t i = 0; i < asked; ++i) helpers.post([items] { items->help(); });
    items->work();
    items->wait_for_helpers();
    if (items->failure) std::rethrow_exception(items->failure);
}

}  // namespace tw
