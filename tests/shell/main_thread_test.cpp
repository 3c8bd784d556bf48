// Work posted from other threads runs later on the thread that iterates the
// default main context, in the order it was posted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shellkit/main_thread.h"
#include "shell/web_view_harness.h"

namespace tw::shell {
namespace {

using test::iterate_until;

constexpr std::chrono::seconds kDeadline{10};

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
    ASSERT_TRUE(iterate_until([&] { return order.size() == 50; }, kDeadline));
    EXPECT_EQ(off_main.load(), 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(MainThreadTest, NeverRunsOnTheCallersStack) {
    bool ran = false;
    post_to_main_thread([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(iterate_until([&] { return ran; }, kDeadline));
}

TEST(MainThreadTest, AThrowingJobDoesNotStopLaterOnes) {
    bool later = false;
    post_to_main_thread([] { throw std::runtime_error("boom"); });
    post_to_main_thread([&] { later = true; });
    EXPECT_TRUE(iterate_until([&] { return later; }, kDeadline));
}

}  // namespace
}  // namespace tw::shell
