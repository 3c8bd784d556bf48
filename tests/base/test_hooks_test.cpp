// The environment hooks of the tests: a build made for tests honours each
// of them. (test_hooks_off_test.cpp checks the other side.)
#include <gtest/gtest.h>

#include "base/test_hooks.h"

namespace tw {
namespace {

TEST(TestHooks, ATestBuildHonoursEveryHook) {
    EXPECT_EQ(test_hooks(), every_test_hook);
    EXPECT_TRUE(every_test_hook.data_dir_waives_user_check);
    EXPECT_TRUE(every_test_hook.pkcheck_from_search_path);
    EXPECT_TRUE(every_test_hook.inspector_port);
    EXPECT_TRUE(every_test_hook.webdriver_automation);
    EXPECT_TRUE(every_test_hook.file_dialog_answers);
}

}  // namespace
}  // namespace tw
