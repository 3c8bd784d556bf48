// The display records and the remote access records.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/codec.h"
#include "records/display.h"
#include "records/remote.h"
#include "records/read_errors.h"

namespace tw::records {
namespace {

using nlohmann::json;
using test::error_of;
using test::expect_read;

MessageRow list_row() {
    MessageRow row;
    row.id = 11;
    row.account_id = 1;
    row.folder_id = 2;
    row.folder_name = "INBOX";
    row.folder_role = "inbox";
    row.from_name = "Ann";
    row.from_addr = "ann@x";
    row.to_text = "Me";
    row.subject = "Hello";
    row.preview = "Hi";
    row.date = 1700000000;
    row.seen = true;
    row.size = 2048;
    return row;
}

TEST(DisplayRecords, WriteEveryKeyInDeclarationOrder) {
    struct Case {
        std::string label;
        std::string written;
        std::string expected;
    };
    FolderInfo folder{5, 1, "Notes", "Notes", std::nullopt, "", true, 0, 0, false};
    MessageRow found = list_row();
    found.snippet = std::string("a \x01match\x02 …");
    MessageDetail detail{11, 1, 2, "inbox", "Hello", {{"Ann", "ann@x"}}, {{"", "me@x"}}, {}, 1700000000, "<p>Hi</p>",
                         true, {}, true, false, false};
    std::vector<Case> cases = {
        {"folder without delimiter or counts", write_compact(folder),
         R"({"id":5,"account_id":1,"path":"Notes","name":"Notes","delim":null,"role":"","selectable":true,)"
         R"("unread":0,"total":0,"local":false})"},
        {"list row", write_compact(list_row()),
         R"({"id":11,"account_id":1,"folder_id":2,"folder_name":"INBOX","folder_role":"inbox","from_name":"Ann",)"
         R"("from_addr":"ann@x","to_text":"Me","subject":"Hello","preview":"Hi","date":1700000000,"seen":true,)"
         R"("flagged":false,"answered":false,"draft":false,"has_attach":false,"size":2048,"snippet":null})"},
        {"search snippet marks", write_compact(found).substr(write_compact(found).find("\"snippet\"")),
         "\"snippet\":\"a \\u0001match\\u0002 …\"}"},
        {"empty search", write_compact(SearchPage{{}, 0, 1234}), R"({"rows":[],"total":0,"micros":1234})"},
        {"message detail", write_compact(detail),
         R"({"id":11,"account_id":1,"folder_id":2,"folder_role":"inbox","subject":"Hello",)"
         R"("from":[{"name":"Ann","addr":"ann@x"}],"to":[{"name":"","addr":"me@x"}],"cc":[],"date":1700000000,)"
         R"("html":"<p>Hi</p>","has_remote":true,"attachments":[],"seen":true,"flagged":false,"draft":false})"},
        {"attachment", write_compact(Attachment{3, "a.pdf", "application/pdf", 18446744073709551615u}),
         R"({"index":3,"name":"a.pdf","mime":"application/pdf","size":18446744073709551615})"},
        {"new job", write_compact(JobProgress{"backup", 0, 0, "", false, std::nullopt, std::nullopt}),
         R"({"kind":"backup","done":0,"total":0,"text":"","finished":false,"error":null,"result":null})"},
        {"failed job", write_compact(JobProgress{"import", 3, 9, "Reading", true, "Cancelled", std::nullopt}),
         R"({"kind":"import","done":3,"total":9,"text":"Reading","finished":true,"error":"Cancelled","result":null})"},
        {"finished job", write_compact(JobProgress{"export", 9, 9, "", true, std::nullopt, json{{"b", 1}, {"a", 2}}}),
         R"({"kind":"export","done":9,"total":9,"text":"","finished":true,"error":null,"result":{"a":2,"b":1}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

TEST(DisplayRecords, ValueFormHoldsTheSameKeysAndValuesInByteOrder) {
    MessagePage page{{list_row()}, 40, 3};
    std::string compact = write_compact(page);
    std::string through_value = dump_json_compact(to_value(page));
    EXPECT_NE(compact, through_value);
    EXPECT_EQ(json::parse(compact), json::parse(through_value));
    EXPECT_EQ(through_value.substr(0, 30), R"({"rows":[{"account_id":1,"answ)");
    EXPECT_EQ(dump_json_compact(to_value(Address{"Ann", "a@x"})), R"({"addr":"a@x","name":"Ann"})");
}

TEST(RemoteRequests, ReadFromTextWithTheirRules) {
    struct Case {
        std::string label;
        std::string text;
        std::string error;
    };
    const std::string login = R"("email":"me@x","password":"pw","device_id":"d1","device_name":"laptop")";
    std::vector<Case> cases = {
        {"login without remember", "{" + login + "}", "<read>"},
        {"login as four elements", R"(["me@x","pw","d1","laptop"])", "<read>"},
        {"login as five elements", R"(["me@x","pw","d1","laptop",true])", "<read>"},
        {"login as three elements", R"(["me@x","pw","d1"])",
         "invalid length 3, expected struct LoginReq with 5 elements at line 1 column 18"},
        {"login as six elements", R"(["me@x","pw","d1","laptop",true,1])",
         "invalid length 6, expected fewer elements in array at line 1 column 34"},
        {"remember null", "{" + login + R"(,"remember":null})",
         "invalid type: null, expected a boolean at line 1 column 87"},
        {"no device name", R"({"email":"me@x","password":"pw","device_id":"d1","remember":true})",
         "missing field `device_name` at line 1 column 65"},
        {"repeated password", "{" + login + R"(,"password":"x"})", "duplicate field `password` at line 1 column 82"},
        {"a string", R"("me@x")", R"(invalid type: string "me@x", expected struct LoginReq at line 1 column 6)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { (void)read_text<LoginReq>(c.text); }), c.error) << c.label;
    }
    EXPECT_EQ(read_text<LoginReq>(R"(["me@x","pw","d1","laptop",true])"),
              (LoginReq{"me@x", "pw", "d1", "laptop", true}));
    EXPECT_EQ(read_text<LoginReq>("{" + login + R"(,"extra":{"n":[1]}})").remember, false);
}

TEST(RemoteRequests, ResumeAndLogout) {
    std::string forty = "[";
    for (int i = 0; i < 40; ++i) forty += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
    forty += "]";
    EXPECT_EQ(read_text<ResumeReq>(R"({"device_id":"d","device_name":"n","tokens":)" + forty + "}").tokens.size(), 40u);
    EXPECT_TRUE(read_text<ResumeReq>(R"(["d","n",[]])").tokens.empty());
    EXPECT_EQ(error_of([] { (void)read_text<ResumeReq>(R"({"device_id":"d","device_name":"n","tokens":"t"})"); }),
              R"(invalid type: string "t", expected a sequence at line 1 column 47)");
    EXPECT_EQ(error_of([] { (void)read_text<ResumeReq>(R"(["d","n"])"); }),
              "invalid length 2, expected struct ResumeReq with 3 elements at line 1 column 9");

    struct LogoutCase {
        std::string text;
        std::string error;
        bool forget;
    };
    std::vector<LogoutCase> logouts = {
        {"{}", "<read>", false},
        {"[]", "<read>", false},
        {"[true]", "<read>", true},
        {R"({"forget":true,"note":1})", "<read>", true},
        {"[true,false]", "invalid length 2, expected fewer elements in array at line 1 column 12", false},
        {R"({"forget":true,"forget":false})", "duplicate field `forget` at line 1 column 23", false},
        {"7", "invalid type: integer `7`, expected struct LogoutReq at line 1 column 1", false},
    };
    for (const LogoutCase& c : logouts) {
        expect_read([&] { return read_text<LogoutReq>(c.text); }, c.error, c.forget, c.text, &LogoutReq::forget);
    }
}

TEST(RemoteRequests, UploadQueryIsFormDecoded) {
    struct Case {
        std::string query;
        std::string error;
        std::string name;
    };
    std::vector<Case> cases = {
        {"name=report.pdf", "<read>", "report.pdf"},
        {"name=a%20b+c%2B%C3%A9.txt&x=1", "<read>", "a b c+é.txt"},
        {"x=1&name=%zz%4", "<read>", "%zz%4"},
        {"x=1&&name", "<read>", ""},
        {"n%61me=a", "<read>", "a"},
        {"x=1&x=2&name=a", "<read>", "a"},
        {"x=1", "missing field `name`", ""},
        {"", "missing field `name`", ""},
        {"name=a&name=b", "duplicate field `name`", ""},
    };
    for (const Case& c : cases) {
        expect_read([&] { return read_upload_query(c.query); }, c.error, c.name, c.query, &UploadQuery::name);
    }
}

TEST(RemoteStatusRecord, WritesNullsAndNestedListsInOrder) {
    RemoteStatus off{false, false, 7443, true, std::nullopt, std::nullopt, {}, {}, {}};
    EXPECT_EQ(write_compact(off),
              R"({"enabled":false,"running":false,"port":7443,"lan_only":true,"fingerprint":null,"error":null,)"
              R"("addresses":[],"devices":[],"failures":[]})");
    RemoteStatus on = off;
    on.running = true;
    on.addresses = {{"192.168.1.4", "eth0"}};
    on.devices = {{"d1", "laptop", {"me@x"}, 1700000000, "192.168.1.9", true, false}};
    on.failures = {{1700000001, "10.0.0.2", "who@x"}};
    std::string text = write_compact(on);
    EXPECT_NE(text.find(R"("addresses":[{"address":"192.168.1.4","name":"eth0"}])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("devices":[{"device_id":"d1","name":"laptop","accounts":["me@x"],"last_seen":1700000000,)"
                        R"("address":"192.168.1.9","connected":true,"remembered":false}])"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("failures":[{"at":1700000001,"addr":"10.0.0.2","email":"who@x"}]})"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace tw::records
