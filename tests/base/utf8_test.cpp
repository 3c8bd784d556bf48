// The UTF-8 codec every library reads outside text with: bad input never
// fails, each offending byte becomes U+FFFD.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(Utf8, EachByteOfABadSequenceBecomesOneReplacement) {
    struct Case {
        std::string name;
        std::string input;
        std::u32string chars;
    };
    const std::vector<Case> cases{
        {"ascii and a wide character", "a\xE2\x82\xAC", U"a\u20AC"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "x\xE2\x82", U"x\uFFFD\uFFFD"},
        {"lone continuation", "\x80y", U"\uFFFDy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::decode(c.input), c.chars);
        // A replacement character in the expected text stands for bad input, which holds only
        // while no row contains a genuine U+FFFD.
        EXPECT_EQ(utf8::is_valid(c.input), c.chars.find(U'\uFFFD') == std::u32string::npos);
        // Repairing must give the same bytes as decoding and encoding again.
        EXPECT_EQ(utf8::make_valid(c.input), utf8::encode(c.chars));
    }
}

TEST(Utf8, EncodesOnlyScalarValuesAndCutsOnBoundaries) {
    EXPECT_EQ(utf8::encode(U"\U0001F600"), "\xF0\x9F\x98\x80");
    // A surrogate and a value past U+10FFFF are no scalar values, so each is written as the three
    // bytes of U+FFFD.
    EXPECT_EQ(utf8::encode(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    const std::string text = "ab\xE2\x82\xAC";
    // The euro sign fills bytes 2 to 4, so a limit of 4 falls inside it and the cut drops back to
    // 2.
    EXPECT_EQ(utf8::cut_at_boundary(text, 4), "ab");
    EXPECT_EQ(utf8::cut_at_boundary(text, 5), text);
    EXPECT_EQ(utf8::cut_at_boundary(text, 2), "ab");
}

}  // namespace
}  // namespace tw
