// Reading and writing remote.json's record: the forms a file may take, and
// every fault that makes a file unreadable.
#include "viewer/config.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/error.h"

namespace tw::viewer {
namespace {

// Only carried as text here: the read cases below accept "f" as a fingerprint, so parsing enforces
// no format on this field.
const std::string kFingerprint =
    "AB12 CD34 EF56 7890 AB12 CD34 EF56 7890 AB12 CD34 EF56 7890 AB12 CD34 EF56 7890";

// A record with every field filled, so that a field lost in writing or reading shows up as a
// difference in the round trip below.
Config sample() {
    Config config;
    config.device_id = "0f8a2c4e-1b3d-4f5a-9c7e-2d4b6a8c0e1f";
    config.host = "192.168.1.20";
    config.port = 47900;
    config.fingerprint = kFingerprint;
    config.remembered = {"ann@example.org", "bo@example.org"};
    config.layout = {{"sort", "date_desc"}, {"columns", "star,from,subject"}};
    return config;
}

// Compares the whole text, so key order, the two-space indent, one list entry per line and the
// newline after the last brace are all fixed by this test.
TEST(ViewerConfig, WritesTheSixKeysPrettyPrintedInTheirOrder) {
    Config config = sample();
    // With a single layout entry the expected text does not depend on the order in which layout
    // keys are written.
    config.layout = {{"sort", "date_desc"}};
    EXPECT_EQ(config_text(config),
              "{\n"
              "  \"device_id\": \"0f8a2c4e-1b3d-4f5a-9c7e-2d4b6a8c0e1f\",\n"
              "  \"host\": \"192.168.1.20\",\n"
              "  \"port\": 47900,\n"
              "  \"fingerprint\": \"" + kFingerprint + "\",\n"
              "  \"remembered\": [\n"
              "    \"ann@example.org\",\n"
              "    \"bo@example.org\"\n"
              "  ],\n"
              "  \"layout\": {\n"
              "    \"sort\": \"date_desc\"\n"
              "  }\n"
              "}\n");
}

// The pattern is that of a random (version 4) UUID: the third group starts with 4 and the fourth
// with 8, 9, a or b.
TEST(ViewerConfig, ANewRecordHasOnlyARandomDeviceIdentifier) {
    const Config config = new_config();
    EXPECT_TRUE(std::regex_match(config.device_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Each call must draw a fresh identifier; a constant one would pass the pattern above but fail
    // here.
    EXPECT_NE(new_config().device_id, config.device_id);
    // The unset fields are still written, as "", 0, [] and {}, because a file that lacks a key is
    // refused on reading.
    EXPECT_EQ(config_text(config), "{\n  \"device_id\": \"" + config.device_id +
                                       "\",\n  \"host\": \"\",\n  \"port\": 0,\n  \"fingerprint\": \"\",\n"
                                       "  \"remembered\": [],\n  \"layout\": {}\n}\n");
}

TEST(ViewerConfig, WhatItWritesReadsBackUnchanged) {
    EXPECT_EQ(parse_config(config_text(sample())), sample());
    // An empty host and port 0 are valid on reading, otherwise a newly made record could not be
    // loaded again.
    EXPECT_EQ(parse_config(config_text(new_config())).host, "");
}

struct ReadCase {
    const char* name;
    std::string text;
};

TEST(ViewerConfig, ReadsTheObjectTheArrayAndUnknownKeys) {
    // The array form has no keys, so position decides: device_id, host, port, fingerprint,
    // remembered, layout.
    const std::string values = R"("id-1", "h", 8, "f", ["a@x"], {"k": "v"})";
    const ReadCase cases[] = {
        {"object", R"({"device_id":"id-1","host":"h","port":8,"fingerprint":"f","remembered":["a@x"],)"
                   R"("layout":{"k":"v"}})"},
        {"keys in another order", R"({"layout":{"k":"v"},"remembered":["a@x"],"fingerprint":"f","port":8,)"
                                  R"("host":"h","device_id":"id-1"})"},
        {"unknown keys", R"({"device_id":"id-1","theme":{"a":[1]},"host":"h","port":8,"fingerprint":"f",)"
                         R"("remembered":["a@x"],"layout":{"k":"v"},"more":null})"},
        {"array", "[" + values + "]"},
        {"white space around", " \n\t[" + values + "]\r\n  "},
    };
    Config expected;
    expected.device_id = "id-1";
    expected.host = "h";
    expected.port = 8;
    expected.fingerprint = "f";
    expected.remembered = {"a@x"};
    expected.layout = {{"k", "v"}};
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_config(c.text), expected);
    }
}

// The two ends of the 16-bit port range are accepted; their neighbours, -1 and 65536, are among
// the refused cases below.
TEST(ViewerConfig, PortBoundsAreRead) {
    const auto with_port = [](const std::string& port) {
        return R"({"device_id":"","host":"","port":)" + port +
               R"(,"fingerprint":"","remembered":[],"layout":{}})";
    };
    EXPECT_EQ(parse_config(with_port("0")).port, 0);
    EXPECT_EQ(parse_config(with_port("65535")).port, 65535);
}

TEST(ViewerConfig, RefusesEveryFaultThatMakesTheFileUnreadable) {
    // Valid up to its last comma: a case completes it with a layout and the closing brace, and
    // "cut short" uses it as it is.
    const std::string head = R"({"device_id":"d","host":"h","port":1,"fingerprint":"f","remembered":[],)";
    // The 16 in the "remembered holds a number" case is the length of "remembered":[], with its
    // quotes and comma at the end of head. Cutting it off lets the case supply its own list, so a
    // change to the end of head must change that number too.
    const ReadCase cases[] = {
        {"no layout", R"({"device_id":"d","host":"h","port":1,"fingerprint":"f","remembered":[]})"},
        {"no device_id", R"({"host":"h","port":1,"fingerprint":"f","remembered":[],"layout":{}})"},
        {"a key twice", head + R"("layout":{},"host":"g"})"},
        {"a layout key twice", head + R"("layout":{"a":"1","a":"2"}})"},
        {"port too high", R"({"device_id":"d","host":"h","port":65536,"fingerprint":"f","remembered":[],"layout":{}})"},
        {"port negative", R"({"device_id":"d","host":"h","port":-1,"fingerprint":"f","remembered":[],"layout":{}})"},
        {"port fraction", R"({"device_id":"d","host":"h","port":1.5,"fingerprint":"f","remembered":[],"layout":{}})"},
        {"port as text", R"({"device_id":"d","host":"h","port":"1","fingerprint":"f","remembered":[],"layout":{}})"},
        {"host null", R"({"device_id":"d","host":null,"port":1,"fingerprint":"f","remembered":[],"layout":{}})"},
        {"remembered holds a number", head.substr(0, head.size() - 16) + R"("remembered":[1],"layout":{}})"},
        {"layout holds a number", head + R"("layout":{"sort":1}})"},
        {"layout is an array", head + R"("layout":[]})"},
        {"five values", R"(["d","h",1,"f",[]])"},
        {"seven values", R"(["d","h",1,"f",[],{},"x"])"},
        {"text after the object", head + R"("layout":{}} x)"},
        {"two objects", head + R"("layout":{}})" + head + R"("layout":{}})"},
        {"cut short", head},
        {"empty", ""},
        {"a string", R"("remote")"},
        {"not UTF-8", head + "\"layout\":{\"k\":\"\xff\"}}"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault must surface as the program's own Error; an exception of an unrelated type,
        // such as one from a JSON library, would fail the case.
        EXPECT_THROW(parse_config(c.text), Error);
    }
}

}  // namespace
}  // namespace tw::viewer
