// WebKit's inspector variables in any build but one made for tests (the
// hooks' report compiled here without TW_TEST_HOOKS): whatever the user's
// environment says, no inspector opens on the pages.
#include <cstdlib>

#include <gtest/gtest.h>

#include "shellkit/inspector_environment.h"

namespace tw::shell {
namespace {

TEST(InspectorVariables, AnyOtherBuildRemovesThem) {
    ASSERT_EQ(test_hooks(), TestHooks{}) << "compiled as a build made for tests";
    for (const char* name : kInspectorVariables) ASSERT_EQ(::setenv(name, "0.0.0.0:9222", 1), 0);
    ASSERT_EQ(::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1), 0);
    forget_inspector_variables();
    for (const char* name : kInspectorVariables) EXPECT_EQ(std::getenv(name), nullptr) << name;
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1") << "other variables stay";
}

}  // namespace
}  // namespace tw::shell
