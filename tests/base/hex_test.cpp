/*
 * Checks the hex conversions both ways, bytes to text and text to an optional byte vector, where
 * refused text gives no value.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Hex, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::string text = to_hex(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(from_hex(text), all);
}

TEST(Hex, ReadsUpperCaseAndRefusesMalformedText) {
    EXPECT_EQ(from_hex("ABcd"), (std::vector<std::uint8_t>{0xab, 0xcd}));
    // Empty text is a success with zero bytes, distinct from the missing value that refusal gives.
    EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"a", "abc", "0g", "zz", " 00", "00 "}) {
        EXPECT_FALSE(from_hex(bad).has_value()) << bad;
    }
}

TEST(Hex, ReadsPairsOfDigitsAndRefusesAnythingElse) {
    EXPECT_EQ(from_hex("0aFF"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
    // "zz" and the two bytes of é have even length, so only the digit check can refuse them.
    for (const char* bad : {"abc", "zz", "0g", " 0a", "0a\n", "\xc3\xa9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(from_hex(bad).has_value());
    }
    EXPECT_EQ(upper_hex(std::vector<std::uint8_t>{0x0a, 0xff, 0x10}), "0AFF10");
}

}  // namespace
}  // namespace tw
