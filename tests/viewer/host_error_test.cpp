// Reading the Host's answers and failures into the viewer's values and
// user texts, and the address of a Host's routes.
#include <gtest/gtest.h>

#include "transport_texts.h"
#include "viewer/base_url.h"
#include "viewer/host_error.h"

namespace tw::viewer {
namespace {

// Expected whenever the Host refuses without a usable text: no body, a body that is not JSON, or
// an `error` that is not a string.
const std::string refused = "The Host refused that";
const std::string& changed = test::changed_text;
const std::string& too_slow = test::too_slow_text;
const std::string& unreachable = test::unreachable_text;

// Leaves the body's failure and size marks at their defaults, which stand for a body that arrived
// whole; tests set them afterwards where needed.
HostAnswer answer(unsigned status, std::string body) {
    HostAnswer made;
    made.status = status;
    made.body = std::move(body);
    return made;
}

// Runs each answer through both readers, the one that parses and the one that keeps the text, and
// expects the same verdict from both.
TEST(CheckResponse, AnswersBecomeValuesOrTheHostsRefusals) {
    struct Case {
        unsigned status;
        std::string body;
        nlohmann::ordered_json value;  // when accepted
        std::string error;             // "signed-out" or the refusal's text
        // Zero means that no rejection is expected. Together with an empty `error` it marks an
        // accepted answer; with "signed-out" it marks the sign-out error.
        std::uint16_t rejected_status;
    };
    // Success is 200 to 299: 199 and 300 at the edges are refused although their bodies are valid
    // JSON. An accepted body that is empty or not JSON becomes null. Only the exact text
    // "signed-out" with a 401 means signed out; with a capital S it is an ordinary rejection.
    const Case cases[] = {
        {200, R"({"api":1,"name":"Tanglewick"})", {{"api", 1}, {"name", "Tanglewick"}}, "", 0},
        {200, "", nullptr, "", 0},
        {204, "not json", nullptr, "", 0},
        {299, "[1,2]", {1, 2}, "", 0},
        {401, R"({"error":"signed-out"})", nullptr, "signed-out", 0},
        {401, R"({"error":"That email address or password is not right"})", nullptr,
         "That email address or password is not right", 401},
        {401, R"({"error":"Signed-out"})", nullptr, "Signed-out", 401},
        {401, "", nullptr, refused, 401},
        {500, "<html>oops</html>", nullptr, refused, 500},
        {404, R"({"error":"Unknown request"})", nullptr, "Unknown request", 404},
        {400, R"({"error":""})", nullptr, "", 400},
        {429, R"({"error":"Too many tries. Wait 3 seconds and try again.","wait":3})", nullptr,
         "Too many tries. Wait 3 seconds and try again.", 429},
        {400, R"({"error":7})", nullptr, refused, 400},
        {400, R"(["error"])", nullptr, refused, 400},
        {300, "{}", nullptr, refused, 300},
        {199, "{}", nullptr, refused, 199},
    };
    for (const Case& c : cases) {
        const JsonResult result = check_response(answer(c.status, c.body));
        // The text form, which forwarded answers take, reads the same.
        const JsonTextResult text = check_response_text(answer(c.status, c.body));
        const std::string label = std::to_string(c.status) + " " + c.body;
        // Both conditions are needed, because the row with status 400 and an empty `error` text is
        // a refusal whose text is empty.
        if (c.error.empty() && c.rejected_status == 0) {
            ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(result)) << label;
            EXPECT_EQ(std::get<nlohmann::ordered_json>(result), c.value) << label;
            ASSERT_TRUE(std::holds_alternative<JsonText>(text)) << label;
            // The text form hands on the body exactly as it came, such as "[1,2]", but writes
            // "null" where the parsed value is null, so the body "not json" of the 204 row is not
            // passed on.
            EXPECT_EQ(std::get<JsonText>(text).text, c.value.is_null() ? "null" : c.body) << label;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<HostError>(text)) << label;
        EXPECT_EQ(std::get<HostError>(text).text(), c.error) << label;
        ASSERT_TRUE(std::holds_alternative<HostError>(result)) << label;
        const HostError& error = std::get<HostError>(result);
        EXPECT_EQ(error.text(), c.error) << label;
        const auto* rejected = std::get_if<Rejected>(&error.kind());
        // Signed out and rejected exclude each other: a row with status 401 counts as signed out
        // only if it expects no rejection.
        EXPECT_EQ(error.signed_out(), c.rejected_status == 0) << label;
        if (c.rejected_status != 0) {
            ASSERT_NE(rejected, nullptr) << label;
            EXPECT_EQ(rejected->status, c.rejected_status) << label;
        }
    }
}

// A body cut off after a successful head must not pass for the whole value;
// one over the client's limit is simply not JSON.
TEST(CheckResponse, BodiesThatDidNotArriveWhole) {
    HostAnswer broken = answer(200, "[1,2");
    // The status was 200, yet the failure decides: the result is a transport error with the
    // too-slow text, not the null that unreadable JSON would give.
    broken.body_failure = RequestFailure{true, "Timeout was reached"};
    const JsonResult cut = check_response(broken);
    ASSERT_TRUE(std::holds_alternative<HostError>(cut));
    EXPECT_TRUE(std::get<HostError>(cut).transport());
    EXPECT_EQ(std::get<HostError>(cut).text(), too_slow);
    EXPECT_EQ(std::get<HostError>(check_response_text(broken)).text(), too_slow);

    // Here the status already says that the Host refused, so the cut body costs only its text. The
    // general refusal text takes its place, and the lost connection is not reported.
    HostAnswer refusal = answer(503, R"({"error":"bu)");
    refusal.body_failure = RequestFailure{false, "Connection reset"};
    EXPECT_EQ(std::get<HostError>(check_response(refusal)).text(), refused);

    // The body is valid JSON on purpose: the mark alone has to turn it into null, in the text form
    // as well.
    HostAnswer large = answer(200, R"({"name":"Tanglewick"})");
    large.body_too_large = true;
    EXPECT_EQ(std::get<nlohmann::ordered_json>(check_response(large)), nullptr);
    EXPECT_EQ(std::get<JsonText>(check_response_text(large)).text, "null");
}

TEST(CheckResponse, NoAnswerGivesTheTransportTexts) {
    struct Case {
        RequestFailure failure;
        std::string text;
    };
    // The words "certificate changed" in the description win even over a timeout, as the second
    // row shows. Otherwise the timeout flag gives the too-slow text and everything else is
    // unreachable, including a certificate failure worded differently and an empty description.
    const Case cases[] = {
        {{false, "SSL peer certificate or SSH remote key was not OK: the Host's certificate changed"}, changed},
        {{true, "handshake: certificate changed"}, changed},
        {{true, "Timeout was reached"}, too_slow},
        {{false, "Couldn't connect to server"}, unreachable},
        {{false, "SSL connect error: certificate verify failed"}, unreachable},
        {{false, ""}, unreachable},
    };
    for (const Case& c : cases) {
        // The mapping is checked alone first and then through `check_response`, which must mark
        // the error as transport and keep the text.
        EXPECT_EQ(transport_error_text(c.failure), c.text) << c.failure.description;
        const JsonResult result = check_response(c.failure);
        ASSERT_TRUE(std::holds_alternative<HostError>(result));
        EXPECT_TRUE(std::get<HostError>(result).transport());
        EXPECT_EQ(std::get<HostError>(result).text(), c.text);
    }
}

TEST(BaseUrl, BracketsOnlyABareIpv6Address) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string url;
    };
    const Case cases[] = {
        {"::1", 47900, "https://[::1]:47900"},
        {"[::1]", 47900, "https://[::1]:47900"},
        {"fe80::1%eth0", 1024, "https://[fe80::1%eth0]:1024"},
        {"192.168.1.20", 47900, "https://192.168.1.20:47900"},
        {"host.example", 65535, "https://host.example:65535"},
        {"", 0, "https://:0"},
    };
    for (const Case& c : cases) EXPECT_EQ(base_url(c.host, c.port), c.url) << c.host;
}

}  // namespace
}  // namespace tw::viewer
