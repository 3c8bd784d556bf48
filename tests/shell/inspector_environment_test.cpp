// WebKit's inspector variables in a build made for tests: they stay, as the
// debug port does. (inspector_environment_off_test.cpp checks the other
// side.)
#include <cstdlib>

#include <gtest/gtest.h>

#include "shellkit/inspector_environment.h"

namespace tw::shell {
namespace {

TEST(InspectorVariables, ATestBuildLeavesThemSet) {
    for (const char* name : kInspectorVariables) ASSERT_EQ(::setenv(name, "127.0.0.1:9222", 1), 0);
    forget_inspector_variables();
    for (const char* name : kInspectorVariables) {
        ASSERT_NE(std::getenv(name), nullptr) << name;
        EXPECT_STREQ(std::getenv(name), "127.0.0.1:9222") << name;
    }
}

}  // namespace
}  // namespace tw::shell
