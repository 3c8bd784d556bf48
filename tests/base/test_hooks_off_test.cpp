// The hooks' report compiled as any build but one made for tests compiles
// it (without TW_TEST_HOOKS): it names no hook.
#include <gtest/gtest.h>

#include "base/test_hooks.h"

namespace tw {
namespace {

TEST(TestHooks, AnyOtherBuildHonoursNone) {
#ifdef TW_TEST_HOOKS
    FAIL() << "compiled as a build made for tests";
#endif
    EXPECT_EQ(test_hooks(), TestHooks{});
}

}  // namespace
}  // namespace tw
