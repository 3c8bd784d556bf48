// The turns of searches typed into windows: the newest of a caller
// replaces its older ones only, and callers whose searches ended are not
// kept.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/search/search_turns.h"

namespace tw::store::search {
namespace {

TEST(SearchTurns, TheNewestOfACallerReplacesItsOlderOnesOnly) {
    SearchTurns turns;
    const SearchTurns::Turn first = turns.begin("main");
    const SearchTurns::Turn other = turns.begin("message-3");
    EXPECT_FALSE(first.replaced());
    const SearchTurns::Turn second = turns.begin("main");
    const SearchTurns::Turn third = turns.begin("main");
    EXPECT_TRUE(first.replaced());
    EXPECT_TRUE(second.replaced());
    EXPECT_FALSE(third.replaced());
    EXPECT_FALSE(other.replaced()) << "another window's search goes on";
    EXPECT_EQ(turns.held("main"), 3u);
    EXPECT_EQ(turns.held("nobody"), 0u);
}

TEST(SearchTurns, CallersWithoutRunningSearchesAreForgotten) {
    SearchTurns turns;
    for (int i = 0; i < 200; ++i) (void)turns.begin("session-" + std::to_string(i));
    const SearchTurns::Turn running = turns.begin("main");
    EXPECT_EQ(turns.kept(), 1u) << "ended searches leave nothing behind";
    const SearchTurns::Turn next = turns.begin("main");
    EXPECT_TRUE(running.replaced()) << "a caller with a search running is kept and its turns go on counting";
    EXPECT_EQ(turns.kept(), 1u);
}

}  // namespace
}  // namespace tw::store::search
