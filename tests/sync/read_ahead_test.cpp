// The download's producer running ahead of its consumer: items in order,
// never more than the depth waiting, failures handed over in place, holding
// back, and an early end that waits for the item being made.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/read_ahead.h"

namespace {

using namespace std::chrono_literals;
using tw::sync::ReadAhead;

TEST(ReadAhead, ItemsArriveInOrderAndNeverMoreThanTheDepthWait) {
    std::atomic<std::size_t> made{0};
    ReadAhead<std::size_t> ahead(3, 10, 2, [&](std::size_t index) {
        ++made;
        return index * 10;
    });
    ASSERT_TRUE(ahead.wait_settled(10s));
    EXPECT_EQ(made.load(), 2u) << "made ahead before anything was taken, and no more";
    std::vector<std::size_t> taken;
    for (int i = 0; i < 7; ++i) taken.push_back(ahead.take().value_or(0));
    EXPECT_EQ(taken, (std::vector<std::size_t>{30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(made.load(), 7u);
    EXPECT_FALSE(ahead.take().has_value()) << "used up";
}

// Sizes by index; the budget of 10 lets 4 + 5 wait together, then only the
// 20 alone (a single item larger than the budget is still made), then 1 + 2 + 3.
TEST(ReadAhead, WaitingItemsStayWithinTheirBytesAndALargeOneWaitsAlone) {
    const std::vector<std::uint64_t> sizes{4, 5, 20, 1, 2, 3};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t made = 0;
    const tw::sync::ReadAheadRoom room(5, 10, [&](std::size_t index) { return sizes[index]; });
    ReadAhead<std::size_t> ahead(0, sizes.size(), room, [&](std::size_t index) {
        std::lock_guard lock(mutex);
        ++made;
        changed.notify_all();
        return index;
    });
    const auto made_reaches = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return made >= count; });
    };
    // The producer is blocked once the next item does not fit; after a take
    // it is asked again, so "made" settles at the count the room allows.
    const auto made_settles_at = [&](std::size_t count) {
        EXPECT_TRUE(made_reaches(count));
        ASSERT_TRUE(ahead.wait_settled(10s));
        std::lock_guard lock(mutex);
        EXPECT_EQ(made, count);
    };
    made_settles_at(2);                                     // 4 + 5; the 20 does not fit beside them
    EXPECT_EQ(ahead.take(), std::optional<std::size_t>(0));
    made_settles_at(2);                                     // 5 + 20 is still over
    EXPECT_EQ(ahead.take(), std::optional<std::size_t>(1));
    made_settles_at(3);                                     // the 20 alone
    EXPECT_EQ(ahead.take(), std::optional<std::size_t>(2));
    made_settles_at(6);                                     // 1 + 2 + 3
    for (std::size_t index = 3; index < sizes.size(); ++index) EXPECT_EQ(ahead.take(), std::optional(index));
    EXPECT_FALSE(ahead.take().has_value());
}

TEST(ReadAhead, HoldStopsFurtherItemsButNotTheFirst) {
    std::atomic<bool> hold{true};
    std::atomic<std::size_t> made{0};
    ReadAhead<std::size_t> ahead(
        0, 10, 3,
        [&](std::size_t index) {
            ++made;
            return index;
        },
        [&] { return hold.load(); });
    EXPECT_EQ(ahead.take(), std::optional<std::size_t>(0));
    EXPECT_FALSE(ahead.take().has_value());
    EXPECT_EQ(made.load(), 1u);
}

TEST(ReadAhead, AFailureReachesTheConsumerAfterTheItemsBeforeIt) {
    ReadAhead<int> ahead(0, 5, 2, [](std::size_t index) {
        if (index == 2) throw std::runtime_error("connection lost");
        return static_cast<int>(index);
    });
    EXPECT_EQ(ahead.take(), std::optional<int>(0));
    EXPECT_EQ(ahead.take(), std::optional<int>(1));
    EXPECT_THROW(ahead.take(), std::runtime_error);
}

// The second item is in the making when the end sets out, and stays so
// until it is let go: the end returns only after it is done, and nothing is
// made after it.
TEST(ReadAhead, EndingEarlyWaitsForTheItemBeingMadeAndMakesNoMore) {
    std::mutex mutex;
    std::condition_variable changed;
    bool second_started = false;
    bool second_may_finish = false;
    std::atomic<bool> busy{false};
    std::atomic<std::size_t> made{0};
    auto ahead = std::make_unique<ReadAhead<std::size_t>>(0, 100, 1, [&](std::size_t index) {
        busy = true;
        if (index == 1) {
            std::unique_lock lock(mutex);
            second_started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return second_may_finish; });
        }
        ++made;
        busy = false;
        return index;
    });
    EXPECT_EQ(ahead->take(), std::optional<std::size_t>(0));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return second_started; }));
    }
    std::thread end([&] {
        ahead.reset();
        EXPECT_FALSE(busy.load()) << "the end returned while an item was being made";
    });
    {
        std::lock_guard lock(mutex);
        second_may_finish = true;
    }
    changed.notify_all();
    end.join();
    EXPECT_EQ(made.load(), 2u);
}

}  // namespace
