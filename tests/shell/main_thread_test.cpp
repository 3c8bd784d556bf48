// Work posted from other threads runs later on the thread that iterates the
// default main context, in the order it was posted.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shellkit/main_thread.h"

namespace tw::shell {
namespace {

// Iterates the default context until `done` or a generous deadline.
template <typename Predicate>
bool iterate_until(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(MainThreadTest, JobsFromWorkersRunOnTheIteratingThreadInOrder) {
    const std::thread::id main_id = std::this_thread::get_id();
    std::vector<int> order;  // touched on the main thread only
    std::atomic<int> off_main{0};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            post_to_main_thread([&, i] {
                if (std::this_thread::get_id() != main_id) ++off_main;
                order.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(iterate_until([&] { return order.size() == 50; }));
    EXPECT_EQ(off_main.load(), 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(MainThreadTest, NeverRunsOnTheCallersStack) {
    bool ran = false;
    post_to_main_thread([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(iterate_until([&] { return ran; }));
}

TEST(MainThreadTest, AThrowingJobDoesNotStopLaterOnes) {
    bool later = false;
    post_to_main_thread([] { throw std::runtime_error("boom"); });
    post_to_main_thread([&] { later = true; });
    EXPECT_TRUE(iterate_until([&] { return later; }));
}

}  // namespace
}  // namespace tw::shell
