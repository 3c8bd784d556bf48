#include <gtest/gtest.h>

#include "content/html/nesting_cap.h"
#include "content/html/sanitizer.h"

namespace tw::content {
namespace {

TEST(CapNestingDepth, Table) {
    struct Case {
        std::string input;
        std::size_t max_depth;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"<div><div><div>x</div></div></div>", 2, "<div><div>x</div></div>"},
        {"<div><div><span>x</span></div></div>", 2, "<div><div>x</div></div>"},
        {"<p>a<p>b<p>c", 1, "<p>a<p>b<p>c"},
        {"<ul><li>a<li>b</ul>", 1, "<ul><li>a<li>b</ul>"},
        {"<div><br><img src=x><hr/><b/>y</div>", 1, "<div><br><img src=x><hr/><b/>y</div>"},
        {"<div><script><div><div></script>z</div>", 1, "<div><script><div><div></script>z</div>"},
        {"<div><!-- <div><div> -->z</div>", 1, "<div><!-- <div><div> -->z</div>"},
        {"<div title=\"a>b\"><i>z</i></div>", 1, "<div title=\"a>b\">z</div>"},
        {"a < b and <3 </ >", 1, "a < b and <3 </ >"},
        {"<div><div>unclosed", 1, "<div>unclosed"},
        {"<DIV><Div>x</DIV></div>", 1, "<DIV>x</div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(cap_nesting_depth(c.input, c.max_depth), c.expected) << c.input;
}

TEST(UrlScheme, Table) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"https://x", "https"},
        {"  JavaScript:alert(1)", "javascript"},
        {"\x01java\tscript:x", "javascript"},
        {"java\nscript:x", "javascript"},
        {"/relative:path", std::nullopt},
        {"a b:c", std::nullopt},
        {"1http:x", std::nullopt},
        {"no-colon", std::nullopt},
        {":empty", std::nullopt},
        {"x+y.z-w:1", "x+y.z-w"},
        {"\xEF\xBF\xBDjavascript:x", std::nullopt},
        {"HTTP://X", "http"},
        {"page?q=a:b", std::nullopt},
        {"#a:b", std::nullopt},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(url_scheme(url), scheme) << url;
}

// The routine both the attribute check and the style sheet check read a
// scheme with; each trims what may precede a URL in its own place.
TEST(SchemeBeforeColon, Table) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"HTTPS://x", "HTTPS"},
        {"JaVa\tScRiPt:x", "JaVaScRiPt"},
        {"java\r\nscript:x", "javascript"},
        {"1javascript:x", "1javascript"},
        {"+.-:x", "+.-"},
        {":x", ""},
        {"\t:x", ""},
        {" javascript:x", std::nullopt},
        {"\x01javascript:x", std::nullopt},
        {"\fjavascript:x", std::nullopt},
        {"javascript&#58;x", std::nullopt},
        {"javascript&colon;x", std::nullopt},
        {"no-colon", std::nullopt},
        {"", std::nullopt},
        {"/path:x", std::nullopt},
        {"a/b:c", std::nullopt},
        {"page?q=a:b", std::nullopt},
        {"page#a:b", std::nullopt},
        {"\"javascript:x", std::nullopt},
        {"java script:x", std::nullopt},
    };
    for (const auto& [text, scheme] : cases) EXPECT_EQ(scheme_before_colon(text), scheme) << text;
}

}  // namespace
}  // namespace tw::content
