#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {

void parallel_for(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t at = next++; at < count; at = next++) {
            try {
                body(at);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    const std::size_t helpers = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
    std::vector<std::jthread> running;
    running.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) running.emplace_back(work);
    work();
    running.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tw
