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
                      NavigationCase{"data:text/html,x", false}, NavigationCase{"blob:tanglewick://app/1", false},
                      NavigationCase{"DATA:text/html,x", false}, NavigationCase{"about:config", false},
                      NavigationCase{"tanglewick://app.evil.example/index.html", false},
                      NavigationCase{"tanglewick://application/index.html", false},
                      NavigationCase{"tanglewick://other/index.html", false},
                      NavigationCase{"https://example.com/", false}, NavigationCase{"http://127.0.0.1:9/", false},
                      NavigationCase{"file:///etc/passwd", false}, NavigationCase{"mailto:a@example.com", false},
                      NavigationCase{"javascript:alert(1)", false}, NavigationCase{"", false}));

struct OpenerCase {
    const char* what;
    LinkClick click;
    bool outside;
};

void PrintTo(const OpenerCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

LinkClick clicked(std::string uri, bool new_window) {
    LinkClick click;
    click.uri = std::move(uri);
    click.link_clicked = true;
    click.new_window = new_window;
    click.button = 1;
    return click;
}

LinkClick with(LinkClick click, void (*change)(LinkClick&)) {
    change(click);
    return click;
}

class OpenerTest : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerTest, OnlyAPersonsClickOnAnOutsideLinkGoesToTheSystem) {
    EXPECT_EQ(opens_outside(GetParam().click), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, OpenerTest,
    ::testing::Values(
        OpenerCase{"blank target https", clicked("https://example.org/", true), true},
        OpenerCase{"blank target http upper case", clicked("HTTP://example.org/", true), true},
        OpenerCase{"blank target mailto", clicked("mailto:a@example.org", true), true},
        OpenerCase{"blank target tel", clicked("tel:+4912345", true), true},
        OpenerCase{"ctrl click", with(clicked("https://example.org/", false), [](LinkClick& c) { c.ctrl = true; }),
                   true},
        OpenerCase{"shift click", with(clicked("https://example.org/", false), [](LinkClick& c) { c.shift = true; }),
                   true},
        OpenerCase{"plain click stays with the page", clicked("https://example.org/", false), false},
        OpenerCase{"alt click", with(clicked("https://example.org/", true), [](LinkClick& c) { c.alt = true; }),
                   false},
        OpenerCase{"meta click", with(clicked("https://example.org/", true), [](LinkClick& c) { c.meta = true; }),
                   false},
        OpenerCase{"middle button", with(clicked("https://example.org/", true), [](LinkClick& c) { c.button = 2; }),
                   false},
        OpenerCase{"opened by a script", with(clicked("https://example.org/", true),
                                              [](LinkClick& c) { c.link_clicked = false; }),
                   false},
        OpenerCase{"file link", clicked("file:///etc/passwd", true), false},
        OpenerCase{"javascript link", clicked("javascript:alert(1)", true), false},
        OpenerCase{"own page", clicked("tanglewick://app/index.html", true), false}));

}  // namespace
}  // namespace tw::shell
