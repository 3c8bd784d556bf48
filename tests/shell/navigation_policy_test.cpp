// Which addresses a web view may load.
#include <gtest/gtest.h>

#include <string>

#include "shell/case_name.h"
#include "shellkit/navigation_policy.h"

namespace tw::shell {
namespace {

struct NavigationCase {
    std::string uri;
    bool allowed;
};

void PrintTo(const NavigationCase& c, std::ostream* os) { tw::test::print_case_name(c.uri, os); }

class NavigationPolicyTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationPolicyTest, OnlyTheProgramsOwnPagesAndLocalDocuments) {
    EXPECT_EQ(may_navigate_to(GetParam().uri), GetParam().allowed) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Uris, NavigationPolicyTest,
    ::testing::Values(NavigationCase{"tanglewick://app/index.html?view=compose", true},
                      NavigationCase{"tanglewick://app", true}, NavigationCase{"tanglewick://app?x", true},
                      NavigationCase{"about:blank", true}, NavigationCase{"about:srcdoc", true},
                      NavigationCase{"data:text/html,x", true}, NavigationCase{"blob:tanglewick://app/1", true},
                      NavigationCase{"DATA:text/html,x", true},
                      NavigationCase{"tanglewick://app.evil.example/index.html", false},
                      NavigationCase{"tanglewick://application/index.html", false},
                      NavigationCase{"tanglewick://other/index.html", false},
                      NavigationCase{"https://example.com/", false}, NavigationCase{"http://127.0.0.1:9/", false},
                      NavigationCase{"file:///etc/passwd", false}, NavigationCase{"mailto:a@example.com", false},
                      NavigationCase{"javascript:alert(1)", false}, NavigationCase{"", false}));

}  // namespace
}  // namespace tw::shell
