// The queued-change payload and the two key files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/key_files.h"
#include "records/op.h"
#include "records/read_errors.h"

namespace tw::records {
namespace {

using test::error_of;
using test::expect_read;

struct PayloadCase {
    std::string label;
    Op op;
    std::string payload;
};

std::vector<PayloadCase> payloads() {
    return {
        {"flags", Op{Op::Flags{"INBOX", {{47, "m1"}, {48, std::nullopt}}, "\\Seen", true}},
         R"({"kind":"Flags","folder":"INBOX","targets":[{"uid":47,"message_id":"m1"},{"uid":48,"message_id":null}],)"
         R"("flag":"\\Seen","add":true})"},
        {"move", Op{Op::Move{"INBOX", {{std::nullopt, "m2"}}, "Archive"}},
         R"({"kind":"Move","folder":"INBOX","targets":[{"uid":null,"message_id":"m2"}],"dest":"Archive"})"},
        {"delete", Op{Op::Delete{"Trash", {{9, "m3"}}}},
         R"({"kind":"Delete","folder":"Trash","targets":[{"uid":9,"message_id":"m3"}]})"},
        {"append", Op{Op::Append{"Drafts", 42, {"\\Draft", "\\Seen"}, false}},
         R"({"kind":"Append","folder":"Drafts","msg_id":42,"flags":["\\Draft","\\Seen"],"drop_after":false})"},
        {"target with neither value", Op{Op::Delete{"X", {{}}}},
         R"({"kind":"Delete","folder":"X","targets":[{"uid":null,"message_id":null}]})"},
        {"largest uid, negative msg_id", Op{Op::Append{"Sent", -1, {}, true}},
         R"({"kind":"Append","folder":"Sent","msg_id":-1,"flags":[],"drop_after":true})"},
    };
}

TEST(OpPayload, WritesKindFirstAndReadsBackEqual) {
    for (const PayloadCase& c : payloads()) {
        EXPECT_EQ(serialize_op(c.op), c.payload) << c.label;
        EXPECT_EQ(deserialize_op(c.payload), c.op) << c.label;
    }
}

TEST(OpPayload, ReadsTheOtherForms) {
    struct Case {
        std::string label;
        std::string payload;
        Op expected;
    };
    std::vector<Case> cases = {
        {"kind last, extra member", R"({"folder":"Trash","note":"x","targets":[[9,null]],"kind":"Delete"})",
         Op{Op::Delete{"Trash", {{9, std::nullopt}}}}},
        {"array form", R"(["Delete","Trash",[[9,null]]])", Op{Op::Delete{"Trash", {{9, std::nullopt}}}}},
        {"append without drop_after", R"({"kind":"Append","folder":"Sent","msg_id":5,"flags":["\\Seen"]})",
         Op{Op::Append{"Sent", 5, {"\\Seen"}, false}}},
        {"append array without drop_after", R"(["Append","Sent",5,[]])", Op{Op::Append{"Sent", 5, {}, false}}},
        {"target members absent", R"({"kind":"Move","folder":"A","targets":[{}],"dest":"B"})",
         Op{Op::Move{"A", {{}}, "B"}}},
        {"uid at the top of u32", R"({"kind":"Delete","folder":"A","targets":[{"uid":4294967295}]})",
         Op{Op::Delete{"A", {{4294967295u, std::nullopt}}}}},
        {"white space around", " \n{\"kind\":\"Delete\",\"folder\":\"A\",\"targets\":[]}\n ", Op{Op::Delete{"A", {}}}},
    };
    for (const Case& c : cases) {
        Op got;
        EXPECT_EQ(error_of([&] { got = deserialize_op(c.payload); }), "<read>") << c.label;
        EXPECT_EQ(got, c.expected) << c.label;
    }
}

TEST(OpPayload, RefusesBadPayloads) {
    struct Case {
        std::string payload;
        std::string error;
    };
    std::vector<Case> cases = {
        {R"({"kind":"Flags","folder":"A","targets":[],"flag":"\\Seen"})", "missing field `add` at line 1 column 58"},
        {R"({"kind":"flags","folder":"A"})", "unknown variant `flags`, expected one of `Flags`, `Move`, `Delete`, "
                                             "`Append` at line 1 column 15"},
        {R"({"kind":"Flag"})", "unknown variant `Flag`, expected one of `Flags`, `Move`, `Delete`, `Append` at line 1 "
                               "column 14"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        {R"({"folder":"A","targets":[]})", "missing field `kind` at line 1 column 27"},
        {R"({"kind":"Delete","kind":"Delete","folder":"A","targets":[]})",
         "duplicate field `kind` at line 1 column 23"},
        {"[]", "missing field `kind` at line 1 column 2"},
        {R"("Delete")", R"(invalid type: string "Delete", expected internally tagged enum Op at line 1 column 8)"},
        {R"({"kind":"Delete","folder":"A","targets":[{"uid":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 58"},
        {R"({"kind":"Delete","folder":"A","targets":[{"uid":-1}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 50"},
        {R"({"kind":"Delete","folder":"A","targets":[[1]]})",
         "invalid length 1, expected struct Target with 2 elements at line 1 column 44"},
        {R"(["Delete","A"])", "invalid length 1, expected struct Delete with 2 elements at line 1 column 14"},
        {R"(["Delete","A",[],1])", "invalid length 3, expected fewer elements in array at line 1 column 19"},
        {R"({"kind":"Delete","folder":"A","targets":[]} x)", "trailing characters at line 1 column 45"},
        {R"({"kind":"Delete","folder":"A","targets":[])", "<syntax>"},
    };
    for (const Case& c : cases) {
        std::string error = error_of([&] { (void)deserialize_op(c.payload); });
        if (c.error == "<syntax>") {
            EXPECT_EQ(error.rfind("syntax error", 0), 0u) << error;
        } else {
            EXPECT_EQ(error, c.error) << c.payload;
        }
    }
}

const char* const kMeta = "{\n  \"version\": 1,\n  \"check\": \"0123456789abcdef0123456789abcdef\"\n}";
const char* const kKeys =
    "{\n  \"version\": 1,\n  \"salt\": \"00112233445566778899AABBCCDDEEFF\",\n  \"wrapped\": \"ABCD\",\n"
    "  \"saved\": false\n}";

TEST(KeyFiles, WriteThePrettyFormExactly) {
    Meta meta{1, "0123456789abcdef0123456789abcdef"};
    KeyFile keys{1, "00112233445566778899AABBCCDDEEFF", "ABCD", false};
    EXPECT_EQ(serialize_meta(meta), kMeta);
    EXPECT_EQ(serialize_key_file(keys), kKeys);
    EXPECT_EQ(parse_meta(kMeta), meta);
    EXPECT_EQ(parse_key_file(kKeys), keys);
}

TEST(KeyFiles, ReadByTheirOwnRules) {
    struct Case {
        std::string label;
        std::string text;
        std::string error;
        Meta expected;
    };
    std::vector<Case> metas = {
        {"version 2", R"({"version":2,"check":"ab"})", "<read>", Meta{2, "ab"}},
        {"check first, extra member", R"({"check":"ab","note":"x","version":1})", "<read>", Meta{1, "ab"}},
        {"final line break", std::string(kMeta) + "\n", "<read>", Meta{1, "0123456789abcdef0123456789abcdef"}},
        {"array", R"([1,"ab"])", "<read>", Meta{1, "ab"}},
        {"array of the version only", "[1]", "invalid length 1, expected struct Meta with 2 elements at line 1 column 3",
         {}},
        {"array too long", R"([1,"ab",true])", "invalid length 3, expected fewer elements in array at line 1 column 13",
         {}},
        {"version beyond u32", R"({"version":4294967296,"check":"ab"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21", {}},
        {"version negative", R"({"version":-1,"check":"ab"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 13", {}},
        {"repeated check", R"({"version":1,"check":"a","check":"b"})", "duplicate field `check` at line 1 column 32",
         {}},
        {"trailing text", std::string(kMeta) + "x", "trailing characters at line 4 column 2", {}},
    };
    for (const Case& c : metas) {
        expect_read([&] { return parse_meta(c.text); }, c.error, c.expected, c.label);
    }
    EXPECT_EQ(error_of([] { (void)parse_key_file(R"({"version":1,"salt":"a","wrapped":"b"})"); }),
              "missing field `saved` at line 1 column 38");
    EXPECT_EQ(error_of([] { (void)parse_key_file(R"({"version":1,"salt":"a","wrapped":"b","saved":0})"); }),
              "invalid type: integer `0`, expected a boolean at line 1 column 47");
    // Marking the key saved writes the four members back, the extra one gone.
    KeyFile marked = parse_key_file(R"({"note":"x","version":1,"salt":"S","wrapped":"W","saved":false})");
    marked.saved = true;
    EXPECT_EQ(serialize_key_file(marked),
              "{\n  \"version\": 1,\n  \"salt\": \"S\",\n  \"wrapped\": \"W\",\n  \"saved\": true\n}");
}

}  // namespace
}  // namespace tw::records
