// Work spread over threads: every item exactly once, failures after the
// rest.
#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel_for.h"

namespace {

TEST(ParallelFor, RunsEveryIndexOnceForAnyCountAndThreads) {
    struct Case {
        std::size_t count, threads;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{100, 1}, Case{100, 7}, Case{5, 0}}) {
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
                                      if (at == 3) throw std::runtime_error("item 3");
                                      ++done;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 49);
}

}  // namespace
