// The processors a process may use follow its CPU affinity, as taskset or a
// container's cpuset narrow it, not the machine's count.
#include <sched.h>

#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/processors.h"

namespace {

// The usable count seen from a thread narrowed to the first `count` of the
// processors it was allowed.
unsigned usable_when_narrowed_to(unsigned count) {
    unsigned seen = 0;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        unsigned kept = 0;
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        seen = tw::usable_processors();
    }).join();
    return seen;
}

TEST(Processors, FollowTheAffinityNotTheMachine) {
    const unsigned all = tw::usable_processors();
    ASSERT_GE(all, 1u);
    EXPECT_EQ(usable_when_narrowed_to(1), 1u);
    if (all >= 2) {
        EXPECT_EQ(usable_when_narrowed_to(2), 2u);
    }
}

}  // namespace
