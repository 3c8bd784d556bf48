// What the HTTP layer judges from a request's headers and then its body.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/route_table.h"

namespace tw::remote {
namespace {

// Sessions are alive for "live"; every look-up is counted.
class CountingRoutes final : public RouteHandlers {
public:
    bool session_alive(std::string_view token) override {
        // Counted before the comparison, so dead tokens count as look-ups too. The refusal cases
        // use the count to prove whether the session was asked about at all.
        ++lookups;
        return token == "live";
    }
    // Drops the request and its Responder, because these tests look at the returned verdicts and
    // not at what a handler replies.
    void handle(Request, Responder) override {}
    int lookups = 0;
};

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The constructor's defaults let a case leave out headers and framing, so {"GET", "/v1/hello"}
// stands for a request without a body.
struct Head {
    Head(std::string method_, std::string target_, HeaderLines headers_ = {}, BodyFraming framing_ = {})
        : method(std::move(method_)), target(std::move(target_)), headers(std::move(headers_)), framing(framing_) {}
    std::string method;
    std::string target;
    HeaderLines headers;
    BodyFraming framing;
};

std::variant<AdmittedHead, Refusal> judge(const Head& head, RouteHandlers& routes) {
    Headers headers;
    // Headers are added one by one and not merged by name, which the case with two
    // Transfer-Encoding lines depends on.
    for (const auto& [name, value] : head.headers) headers.add(name, value);
    // The verdict holds either an AdmittedHead or a Refusal. The peer is a default one, since no
    // case here depends on who is calling.
    return judge_head(head.method, head.target, std::move(headers), head.framing, Peer(), routes);
}

// The token has to be the one CountingRoutes reports as alive. A case that needs a dead session
// writes its own header instead.
const std::pair<std::string, std::string> kLive{"Authorization", "Bearer live"};
const std::pair<std::string, std::string> kJson{"Content-Type", "application/json"};
// No length is given and the chunked flag is set. length() builds the opposite: a known byte count
// with the flag off.
constexpr BodyFraming kChunked{std::nullopt, true};
BodyFraming length(std::uint64_t bytes) { return BodyFraming{bytes, false}; }

// The table fixes the order of the checks as well as their results. An upload of 52428801 bytes
// without a token gets 413 and not 401, and an unknown command without a token gets 404, so route
// and size are judged before the session.
TEST(JudgeHead, Refusals) {
    struct Case {
        const char* label;
        Head head;
        unsigned status;
        std::string body;  // "*" for any plain text
        // True in the cases that announce a body, by a length, the chunked flag or a
        // Transfer-Encoding header. A refusal leaves that body unread, and on a connection kept
        // open its bytes would be taken for the next request.
        bool close;
        // Zero unless a case says otherwise, so most refusals must come before any session
        // look-up. Even a 129-byte token is turned down without one; only the well-formed but dead
        // tokens cost a look-up.
        int lookups = 0;
    };
    // The size cases sit one byte past each limit: 1048576 is 1 MiB, 41943040 is 40 MiB and
    // 52428800 is 50 MiB. The attachment id 9223372036854775808 is likewise one more than a signed
    // 64-bit integer can hold.
    const std::vector<Case> cases = {
        {"outside /v1", {"GET", "/v2/hello"}, 404, "", false},
        {"no such route", {"GET", "/v1/nothing", {}, length(5)}, 404, "", true},
        {"extra segment", {"GET", "/v1/hello/x"}, 404, "", false},
        {"empty parameter", {"GET", "/v1/attachment//1"}, 404, "", false},
        {"wrong method", {"GET", "/v1/login"}, 405, "", false},
        {"HEAD", {"HEAD", "/v1/hello"}, 405, "", false},
        {"unknown command before token", {"POST", "/v1/rpc/get_everything"}, 404, R"({"error":"Unknown request"})",
         false},
        {"command compared byte for byte", {"POST", "/v1/rpc/Get_accounts", {kLive}}, 404,
         R"({"error":"Unknown request"})", false},
        {"attachment id", {"GET", "/v1/attachment/1x/2", {kLive}}, 400, "*", false},
        {"attachment id past i64", {"GET", "/v1/attachment/9223372036854775808/2", {kLive}}, 400, "*", false},
        {"attachment index signed", {"GET", "/v1/attachment/1/-2", {kLive}}, 400, "*", false},
        {"attachment double sign", {"GET", "/v1/attachment/+-1/2", {kLive}}, 400, "*", false},
        {"upload query lacks name", {"POST", "/v1/upload?nam=x", {kLive}}, 400, "*", false},
        {"upload name twice", {"POST", "/v1/upload?name=a&name=b", {kLive}}, 400, "*", false},
        {"transfer coding not chunked", {"POST", "/v1/login", {kJson, {"Transfer-Encoding", "gzip"}}}, 400, "*",
         true},
        {"two transfer codings", {"POST", "/v1/login", {kJson, {"Transfer-Encoding", "chunked"},
                                                        {"transfer-encoding", "chunked"}}, kChunked},
         400, "*", true},
        {"login over 1 MiB", {"POST", "/v1/login", {kJson}, length(1048577)}, 413, "*", true},
        {"rpc over 40 MiB", {"POST", "/v1/rpc/get_accounts", {kLive}, length(41943041)}, 413, "*", true},
        {"upload over 50 MiB", {"POST", "/v1/upload?name=a", {kLive}, length(52428801)}, 413, "*", true},
        {"over the limit before the token", {"POST", "/v1/upload?name=a", {}, length(52428801)}, 413, "*", true},
        {"login without a type", {"POST", "/v1/login", {}, length(2)}, 415, "*", true},
        {"resume as text", {"POST", "/v1/resume", {{"Content-Type", "text/json"}}, length(2)}, 415, "*", true},
        {"logout as text", {"POST", "/v1/logout", {kLive, {"Content-Type", "text/plain"}}}, 415, "*", false},
        {"logout without a token", {"POST", "/v1/logout"}, 401, R"({"error":"signed-out"})", false},
        {"rpc without a token", {"POST", "/v1/rpc/get_accounts", {}, length(2)}, 401, R"({"error":"signed-out"})",
         true},
        {"rpc token of 129 bytes, no look-up",
         {"POST", "/v1/rpc/get_accounts", {{"Authorization", "Bearer " + std::string(129, 'x')}}}, 401,
         R"({"error":"signed-out"})", false},
        {"rpc dead session", {"POST", "/v1/rpc/get_accounts", {{"Authorization", "Bearer dead"}}, kChunked}, 401,
         R"({"error":"signed-out"})", true, 1},
        {"events dead session", {"GET", "/v1/events", {{"Authorization", "Bearer dead"}}}, 401,
         R"({"error":"signed-out"})", false, 1},
        {"attachment dead session", {"GET", "/v1/attachment/1/2", {{"Authorization", "Bearer dead"}}}, 401,
         R"({"error":"signed-out"})", false, 1},
        {"upload dead session", {"POST", "/v1/upload?name=a", {{"Authorization", "Bearer dead"}}, length(9)}, 401,
         R"({"error":"signed-out"})", true, 1},
    };
    for (const Case& c : cases) {
        // A fresh counter for each case, so that look-ups of earlier cases do not add up.
        CountingRoutes routes;
        auto verdict = judge(c.head, routes);
        const Refusal* refusal = std::get_if<Refusal>(&verdict);
        // This has to be an ASSERT, because the lines after it dereference the pointer. It ends
        // the whole test, so later cases do not run after a failure here.
        ASSERT_NE(refusal, nullptr) << c.label;
        EXPECT_EQ(refusal->reply.status, c.status) << c.label;
        // For "*" only the content type is checked and the wording stays free. Otherwise the body
        // must match exactly, including the empty body of the plain 404 and 405 cases.
        if (c.body == "*") {
            EXPECT_EQ(refusal->reply.content_type, "text/plain; charset=utf-8") << c.label;
        } else {
            EXPECT_EQ(refusal->reply.body, c.body) << c.label;
        }
        EXPECT_EQ(refusal->close, c.close) << c.label;
        EXPECT_EQ(routes.lookups, c.lookups) << c.label;
        // HTTP requires a 405 to name the allowed methods. Only the presence of the header is
        // checked, not its value.
        if (c.status == 405) {
            EXPECT_TRUE(refusal->reply.headers.first("allow")) << c.label;
        }
    }
}

TEST(JudgeHead, Admissions) {
    struct Case {
        const char* label;
        Head head;
        Route route;
        std::uint64_t limit;
        BodyUse use;
        // What the request carries on to its handler. Resume drops a token that was sent, whereas
        // login and logout keep one ("mine", "gone") that CountingRoutes does not report as alive,
        // so those two routes do not insist on a live session.
        std::optional<std::string> token;
    };
    // The two logout cases differ only in their content type: without one the body is ignored,
    // with a JSON type it will be read as a record. The size cases sit exactly on the limits whose
    // next byte is refused in the table above.
    const std::vector<Case> cases = {
        {"hello", {"GET", "/v1/hello?x=1"}, Route::hello, kDefaultBodyLimit, BodyUse::ignored, std::nullopt},
        {"login at the limit", {"POST", "/v1/login", {{"content-type", "Application/JSON ; charset=utf-8"}},
                                length(1048576)},
         Route::login, kDefaultBodyLimit, BodyUse::login, std::nullopt},
        {"login joins a session", {"POST", "/v1/login", {kJson, {"Authorization", "Bearer mine"}}}, Route::login,
         kDefaultBodyLimit, BodyUse::login, "mine"},
        {"resume ignores the token", {"POST", "/v1/resume", {{"Content-Type", "application/x+json"}, kLive}},
         Route::resume, kDefaultBodyLimit, BodyUse::resume, std::nullopt},
        {"logout with any token", {"POST", "/v1/logout", {{"Authorization", "Bearer gone"}}}, Route::logout,
         kDefaultBodyLimit, BodyUse::ignored, "gone"},
        {"logout with a body", {"POST", "/v1/logout", {{"Authorization", "Bearer gone"}, kJson}}, Route::logout,
         kDefaultBodyLimit, BodyUse::logout, "gone"},
        {"rpc at 40 MiB", {"POST", "/v1/rpc/set_setting", {kLive}, length(41943040)}, Route::rpc, kRpcBodyLimit,
         BodyUse::command, "live"},
        {"events", {"GET", "/v1/events", {kLive}}, Route::events, kDefaultBodyLimit, BodyUse::ignored, "live"},
        {"upload at 50 MiB", {"POST", "/v1/upload?name=a%20b", {kLive}, length(52428800)}, Route::upload,
         kUploadBodyLimit, BodyUse::raw, "live"},
        {"chunked", {"POST", "/v1/rpc/get_accounts", {kLive, {"Transfer-Encoding", " Chunked "}}, kChunked},
         Route::rpc, kRpcBodyLimit, BodyUse::command, "live"},
    };
    for (const Case& c : cases) {
        CountingRoutes routes;
        // Kept in a variable because head points into it.
        auto verdict = judge(c.head, routes);
        const AdmittedHead* head = std::get_if<AdmittedHead>(&verdict);
        // The streamed part is evaluated only when the assertion fails. The verdict then holds a
        // Refusal, so std::get does not throw.
        ASSERT_NE(head, nullptr) << c.label << ": " << std::get<Refusal>(verdict).reply.status;
        EXPECT_EQ(head->request.route, c.route) << c.label;
        EXPECT_EQ(head->body_limit, c.limit) << c.label;
        EXPECT_EQ(head->body_use, c.use) << c.label;
        EXPECT_EQ(head->request.token, c.token) << c.label;
    }
    CountingRoutes routes;
    // The id is signed and may reach the lowest 64-bit value, while the index takes a plus sign
    // but no minus: "+7" is read as 7, and "-2" is among the refusals.
    auto attachment = std::get<AdmittedHead>(judge({"GET", "/v1/attachment/-9223372036854775808/+7", {kLive}}, routes));
    EXPECT_EQ(attachment.request.attachment_id, INT64_MIN);
    EXPECT_EQ(attachment.request.attachment_index, 7u);
    // The query is decoded as form data: the plus becomes a blank and %2F a slash, so a+b%2F.txt
    // arrives as "a b/.txt". The parameter x in front of the name is passed over.
    auto upload = std::get<AdmittedHead>(judge({"POST", "/v1/upload?x=1&name=a+b%2F.txt", {kLive}}, routes));
    EXPECT_EQ(upload.request.upload_name, "a b/.txt");
    auto rpc = std::get<AdmittedHead>(judge({"POST", "/v1/rpc/list_messages", {kLive}}, routes));
    EXPECT_EQ(rpc.request.command, "list_messages");
}

// Builds the first stage for a body test. If the head is refused, std::get throws and the test
// fails at once. The Head and the routes made here are gone on return, so the AdmittedHead has to
// stand on its own when admit_body gets it.
AdmittedHead admitted(const char* target, std::vector<std::pair<std::string, std::string>> headers) {
    CountingRoutes routes;
    return std::get<AdmittedHead>(judge({"POST", target, std::move(headers)}, routes));
}

// The surrounding object is a level itself, so depth 63 nests 64 levels and depth 64 nests 65. The
// arrays stand where a string belongs, so even a body within the depth limit is refused, but with
// 422 for its type instead of 400.
std::string deep_email(std::size_t depth) {
    return R"({"email":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(,"password":"p","device_id":"d","device_name":"n"})";
}

TEST(AdmitBody, RecordsAndRefusals) {
    const std::string login = R"({"email":"a@b","password":"p","device_id":"d","device_name":"n","x":1})";
    struct Case {
        const char* label;
        const char* target;
        // An empty name means that no Content-Type is sent, as in the rpc and upload cases.
        std::pair<std::string, std::string> type;
        std::string body;
        unsigned status;  // 0: admitted
        bool json_error = false;
    };
    // For records, 400 means the text is not acceptable JSON (broken, two values, a repeated key,
    // too deep) and 422 means good JSON of the wrong shape. A command body is judged by its
    // nesting alone: "not json" passes, while 65 opening braces are refused although they are
    // never closed. Upload bytes are not judged at all, so 100 brackets pass.
    const std::vector<Case> cases = {
        {"login", "/v1/login", kJson, login, 0},
        {"login not JSON", "/v1/login", kJson, "{", 400},
        {"login two values", "/v1/login", kJson, login + " {}", 400},
        {"login repeated key", "/v1/login", kJson, R"({"email":"a","email":"b"})", 400},
        {"login wrong type", "/v1/login", kJson, R"({"email":1,"password":"p","device_id":"d","device_name":"n"})",
         422},
        {"login missing key", "/v1/login", kJson, R"({"email":"a"})", 422},
        {"login depth 64 reads on", "/v1/login", kJson, deep_email(63), 422},
        {"login depth 65", "/v1/login", kJson, deep_email(64), 400},
        {"resume", "/v1/resume", kJson, R"({"device_id":"d","device_name":"n","tokens":["t"]})", 0},
        {"logout empty JSON body", "/v1/logout", kJson, "", 400},
        {"logout", "/v1/logout", kJson, R"({"forget":true})", 0},
        {"rpc empty", "/v1/rpc/get_accounts", {}, "", 0},
        {"rpc not JSON is the route's own business", "/v1/rpc/get_accounts", {}, "not json", 0},
        {"rpc depth 64", "/v1/rpc/get_accounts", {}, std::string(64, '[') + std::string(64, ']'), 0},
        {"rpc depth 65", "/v1/rpc/get_accounts", {}, std::string(65, '{'), 400, true},
        {"upload bytes", "/v1/upload?name=a", {}, std::string(100, '['), 0},
    };
    for (const Case& c : cases) {
        // The live token goes along in every case, since rpc and upload are not admitted without
        // it and the other routes accept its presence.
        std::vector<std::pair<std::string, std::string>> headers = {kLive};
        if (!c.type.first.empty()) headers.push_back(c.type);
        auto verdict = admit_body(admitted(c.target, headers), c.body);
        if (c.status == 0) {
            ASSERT_TRUE(std::holds_alternative<Request>(verdict)) << c.label << ": "
                                                                  << std::get<Refusal>(verdict).reply.body;
            // An admitted body has no Refusal, so the checks below do not apply.
            continue;
        }
        const Refusal* refusal = std::get_if<Refusal>(&verdict);
        ASSERT_NE(refusal, nullptr) << c.label;
        EXPECT_EQ(refusal->reply.status, c.status) << c.label;
        EXPECT_FALSE(refusal->close) << c.label;  // the body was read whole
        // Only the rpc depth case sets this; the other refusals are checked by status alone.
        if (c.json_error) {
            EXPECT_EQ(refusal->reply.body, R"({"error":"Unexpected request"})") << c.label;
        }
    }

    // Kept in a named variable because read refers to the record inside it. The body has an
    // unknown key, x, and no remember key: the first is ignored and the second comes out false.
    Request request = std::get<Request>(admit_body(admitted("/v1/login", {kJson}), login));
    const auto& read = std::get<records::LoginReq>(request.record);
    EXPECT_EQ(read.email, "a@b");
    EXPECT_FALSE(read.remember);
    // A command's body is handed on as the text that was received, not as a parsed record.
    Request rpc = std::get<Request>(admit_body(admitted("/v1/rpc/get_accounts", {kLive}), "{}"));
    EXPECT_EQ(rpc.body, "{}");
    // No content type was sent, so the body is not parsed. The text "ignored" is not JSON, yet the
    // request is admitted and its record stays empty.
    Request logout = std::get<Request>(admit_body(admitted("/v1/logout", {kLive}), "ignored"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(logout.record));
}

TEST(JsonRules, ContentTypes) {
    // Letter case, surrounding blanks and parameters after the semicolon do not matter, and any
    // application subtype ending in +json counts.
    for (const char* type : {"application/json", "APPLICATION/JSON", "application/json;charset=utf-8",
                             " application/json ; x=y", "application/ld+json", "application/vnd.api+json"}) {
        EXPECT_TRUE(is_json_content_type(type)) << type;
    }
    // Near misses: the suffix must come last, so json+xml fails, and the main type must be
    // application, so text/json and multipart/json fail.
    for (const char* type : {"", "text/json", "application/jsonp", "application/json+xml", "json",
                             "application/x-www-form-urlencoded", "multipart/json"}) {
        EXPECT_FALSE(is_json_content_type(type)) << type;
    }
}

}  // namespace
}  // namespace tw::remote
