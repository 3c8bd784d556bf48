// Work spread over threads: every item exactly once, failures after the
// rest, and a pool's threads shared by work that waits on its own items.
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel_for.h"
#include "base/worker_pool.h"

namespace {

TEST(ParallelFor, RunsEveryIndexOnceForAnyCountAndThreads) {
    struct Case {
        std::size_t count, threads;
    };
    // The pairs cover no items, fewer items than threads, a single thread, and zero threads, where
    // the five items must still run.
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{100, 1}, Case{100, 7}, Case{5, 0}}) {
        // Items may run on different threads, so the counters are atomic. They are sized at
        // construction because atomics can be neither copied nor moved.
        std::vector<std::atomic<int>> runs(c.count);
        tw::parallel_for(c.count, c.threads, [&](std::size_t at) { ++runs[at]; });
        for (std::size_t at = 0; at < c.count; ++at)
            EXPECT_EQ(runs[at].load(), 1) << "count " << c.count << " threads " << c.threads << " index " << at;
    }
}

TEST(ParallelFor, AFailureIsRethrownAfterTheOtherItemsRan) {
    std::atomic<int> done{0};
    EXPECT_THROW(tw::parallel_for(50, 4,
                                  [&](std::size_t at) {
                                      // Item 3 throws before it counts itself, so 49 of the 50 are
                                      // counted. A loop that stopped at the first failure would
                                      // leave fewer.
                                      if (at == 3) throw std::runtime_error("item 3");
                                      ++done;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 49);
}

TEST(WorkerPool, TasksAnswerTheirResultOrTheirFailure) {
    tw::WorkerPool pool(2, "test-pool");
    auto doubled = pool.submit([] { return std::string("ab") + "ab"; });
    // The explicit return type makes this a future of int; a body that only throws would be
    // deduced as void. The exception surfaces at get(), not at submit().
    auto failed = pool.submit([]() -> int { throw std::runtime_error("no answer"); });
    EXPECT_EQ(doubled.get(), "abab");
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(WorkerPool, QueuedTasksStillRunWhenThePoolEnds) {
    // Declared outside the pool's scope, since tasks still increment it while the pool is being
    // destroyed.
    std::atomic<int> ran{0};
    {
        // With one thread and twenty quick posts, tasks can still be queued when the scope closes,
        // so the destructor has to finish them before it returns.
        tw::WorkerPool pool(1, "test-pool");
        for (int i = 0; i < 20; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(ParallelForOnAPool, RunsEveryIndexOnceWhateverThePoolsSize) {
    struct Case {
        std::size_t count, threads;
    };
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 8}, Case{100, 1}, Case{100, 3}}) {
        // Here the thread count belongs to the pool, and the loop takes only the pool and the item
        // count.
        tw::WorkerPool pool(c.threads, "test-pool");
        std::vector<std::atomic<int>> runs(c.count);
        tw::parallel_for(pool, c.count, [&](std::size_t at) { ++runs[at]; });
        for (std::size_t at = 0; at < c.count; ++at)
            EXPECT_EQ(runs[at].load(), 1) << "count " << c.count << " threads " << c.threads << " index " << at;
    }
}

// A batch's writer is itself a task of the pool its items go to: with
// every thread taken by such tasks, each still finishes on its own thread.
TEST(ParallelForOnAPool, TasksOfThePoolSpreadTheirItemsOverItWithoutWaitingForEachOther) {
    // Two threads face six batches, so both can be busy with batches that have spread items of
    // their own. If a batch merely waited for a free thread to run its items, none would come and
    // the test would hang.
    tw::WorkerPool pool(2, "test-pool");
    std::vector<std::future<int>> batches;
    for (int batch = 0; batch < 6; ++batch)
        batches.push_back(pool.submit([&pool] {
            // The counter lives on the batch's stack and items hold a reference to it, so
            // parallel_for must not return while an item is still running.
            std::atomic<int> items{0};
            tw::parallel_for(pool, 40, [&](std::size_t) { ++items; });
            return items.load();
        }));
    for (auto& batch : batches) EXPECT_EQ(batch.get(), 40);
}

TEST(ParallelForOnAPool, AFailureIsRethrownAfterTheOtherItemsRan) {
    tw::WorkerPool pool(3, "test-pool");
    std::atomic<int> done{0};
    EXPECT_THROW(tw::parallel_for(pool, 50,
                                  [&](std::size_t at) {
                                      if (at == 7) throw std::runtime_error("item 7");
                                      ++done;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 49);
}

}  // namespace
