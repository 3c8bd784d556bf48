// The text helpers every library shares: Unicode white space, ASCII case
// and exact list membership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "base/white_space.h"

namespace tw {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"", ""},
        {" \t\r\n", ""},
        {"  a b  ", "a b"},
        {"\u00A0name\u3000", "name"},            // no-break and ideographic spaces
        {"\u2028x\u0085", "x"},                  // line separator, next line
        {"\u200Bx\u200B", "\u200Bx\u200B"},      // zero-width space is no white space
        {"\x85x\xA0", "\x85x\xA0"},              // lone bytes of those characters
        {" \xC3", "\xC3"},                       // a cut character stays
        {"\xE3\x80\x80", ""},                    // only a wide space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trim(c.input), c.expected);
    }
}

TEST(Trim, AnswersAViewIntoTheText) {
    const std::string text = "  secret  ";
    const std::string_view trimmed = trim(text);
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(white_space_length(text, 0), 1u);
    EXPECT_EQ(white_space_length(text, 2), 0u);
    EXPECT_EQ(white_space_length(text, text.size()), 0u);
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowercase("\u00C9COLE Zoo \u0130"), "\u00C9cole zoo \u0130");
    EXPECT_EQ(ascii_uppercase("\u00E9cole zoo \u00FF"), "\u00E9COLE ZOO \u00FF");
    EXPECT_EQ(ascii_lowercase(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(ListContains, ComparesWholeEntriesByteForByte) {
    const std::vector<std::string> list{"theme", "Font"};
    EXPECT_TRUE(list_contains(list, "theme"));
    EXPECT_FALSE(list_contains(list, "font"));
    EXPECT_FALSE(list_contains(list, "them"));
    EXPECT_FALSE(list_contains({}, ""));
}

}  // namespace
}  // namespace tw
