/*
 * Checks the JSON helpers from reading to writing: number conversion without wrapping, a parser
 * that keeps member order and byte offsets, a nesting measure that needs no parse, and dumping
 * that survives malformed UTF-8. The cases are mostly tables of text and expected outcome. Offsets
 * and error positions are compared exactly, so a change in how the parser counts bytes or columns
 * shows up here. The last test chains compact dumping, ASCII escaping and parsing to show that the
 * value is unchanged.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_dump.h"
#include "base/json_number.h"
#include "base/json_text.h"

namespace tw {
namespace {

using nlohmann::json;

TEST(JsonNumber, IntegersAreRangeCheckedNeverWrapped) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> as_u16;
        std::optional<std::int64_t> as_i64;
        std::optional<std::uint64_t> as_u64;
    };
    // The rows sit on the edges of the types: 9223372036854775808 is one past the signed 64-bit
    // maximum, so only the unsigned read answers. 18446744073709551616 fits neither type, and 1.0
    // and 1e3 are refused although their values are whole.
    std::vector<Case> cases = {
        {"0", 0, 0, 0},
        {"65535", 65535, 65535, 65535},
        {"70000", std::nullopt, 70000, 70000},
        {"-1", std::nullopt, -1, std::nullopt},
        {"9223372036854775807", std::nullopt, std::numeric_limits<std::int64_t>::max(),
         9223372036854775807u},
        {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808u},
        {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        json value = json::parse(c.text);
        EXPECT_EQ(json_integer<std::uint16_t>(value), c.as_u16) << c.text;
        EXPECT_EQ(json_integer<std::int64_t>(value), c.as_i64) << c.text;
        EXPECT_EQ(json_integer<std::uint64_t>(value), c.as_u64) << c.text;
    }
}

TEST(JsonText, KeepsTextOrderAndWhereEachValueEnds) {
    JsonNode root = parse_json_text("{\"b\": [1, \"x\"],\n \"a\": null}");
    ASSERT_EQ(root.type, json::value_t::object);
    ASSERT_EQ(root.members.size(), 2u);
    EXPECT_EQ(root.members[0].key, "b");
    EXPECT_EQ(root.members[1].key, "a");
    const JsonNode& list = root.members[0].value;
    ASSERT_EQ(list.elements.size(), 2u);
    EXPECT_EQ(list.elements[0].scalar, json(1));
    // Offsets count from zero: the opening brace is 0, the list's bracket 6 and the digit 7, so
    // the digit ends at 8.
    EXPECT_EQ(list.elements[0].end, 8u);  // just past the 1, not the comma after it
    EXPECT_EQ(list.elements[1].end, 13u);
    EXPECT_EQ(list.end, 14u);
    EXPECT_EQ(root.members[1].value.type, json::value_t::null);
    // The second line starts at offset 16, after the newline at 15, and 25 - 16 gives column 9.
    EXPECT_EQ(json_text_position("{\"b\": [1, \"x\"],\n \"a\": null}", 25), "line 2 column 9");
    EXPECT_EQ(parse_json_text(" 12 ").scalar, json(12));
}

TEST(JsonText, RefusesRepeatsTrailingTextAndDepth) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An empty error means the text parses. The repeated `k` is reported just past its closing
    // quote, the 15th character, while the same key in two sibling objects is allowed. 128 levels
    // pass and the 129th bracket fails, at the same column however many follow.
    std::vector<Case> cases = {
        {R"({"a":{"k":1,"k":2}})", "duplicate field `k` at line 1 column 15"},
        {R"([{"k":1},{"k":2}])", ""},
        {"[] ]", "trailing characters at line 1 column 4"},
        {"12x", "trailing characters at line 1 column 3"},
        {std::string(128, '[') + std::string(128, ']'), ""},
        {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
        {std::string(100000, '['), "recursion limit exceeded at line 1 column 129"},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            (void)parse_json_text(c.text);
        } catch (const JsonTextError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
    }
}

TEST(JsonText, NestingIsMeasuredBeforeParsing) {
    EXPECT_FALSE(json_nests_deeper_than("[[]]", 2));
    EXPECT_TRUE(json_nests_deeper_than("[[[]]]", 2));
    EXPECT_TRUE(json_nests_deeper_than("{\"a\":[{}]}", 2));
    // The string holds six brackets around an escaped quote. Taking that quote for the string's
    // end would count the later three and exceed 2.
    EXPECT_FALSE(json_nests_deeper_than("[[\"[[[\\\"[[[\"]]", 2));  // brackets in strings, an escaped quote
    EXPECT_FALSE(json_nests_deeper_than("[][][][]", 1));                // siblings do not nest
    EXPECT_FALSE(json_nests_deeper_than("]]]][[", 2));                  // closers first do not go below zero
    EXPECT_TRUE(json_nests_deeper_than(std::string(100000, '['), 64));  // no recursion, no parse
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split before the b because a hex escape would otherwise take it as a further
    // digit.
    json value = {{"k", "a\xff\xfe" "b"}};
    EXPECT_EQ(dump_json_compact(value), "{\"k\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"}");
    // The ordered type keeps z before a; plain json would sort the keys.
    nlohmann::ordered_json ordered = {{"z", 1}, {"a", json::object()}};
    EXPECT_EQ(dump_json_pretty(ordered), "{\n  \"z\": 1,\n  \"a\": {}\n}");
}

TEST(JsonDump, AsciiJsonIsTheSameValueInAsciiBytes) {
    struct Case {
        std::string text, ascii;
    };
    // The pair for U+1F4E7 comes from subtracting 0x10000, which leaves 0xF4E7: its upper bits
    // 0x3D give d83d and its low ten bits 0xE7 give dce7. In the last row FF, E2 and 80 become one
    // replacement each.
    const std::vector<Case> cases = {
        {R"({"a":"plain \"quoted\" \u0001"})", R"({"a":"plain \"quoted\" \u0001"})"},  // left as it is
        {"[\"caf\xC3\xA9 \xE2\x80\xA6\"]", R"(["caf\u00e9 \u2026"])"},                      // two and three bytes
        {"[\"\xF0\x9F\x93\xA7\"]", R"(["\ud83d\udce7"])"},                                    // past U+FFFF: a pair
        {"[\"\xEF\xBF\xBF\xC2\x80\"]", R"(["\uffff\u0080"])"},                               // the ends of the ranges
        {"[\"a\xFF\xE2\x80\"]", R"(["a\ufffd\ufffd\ufffd"])"},                                // malformed bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ascii);
        const std::string ascii = ascii_json(c.text);
        EXPECT_EQ(ascii, c.ascii);
        // The cast matters where char is signed: a byte from 0x80 up would be negative and pass
        // the comparison.
        EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    }
    const json value = {{"subject", "Grüße 📧 …"}, {"rows", {1, "ä"}}};
    EXPECT_EQ(json::parse(ascii_json(dump_json_compact(value))), value);
}

}  // namespace
}  // namespace tw
