// The reply builders, the session token rule and the one-shot responder.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/replies.h"

namespace tw::remote {
namespace {

// Each value becomes a header line of its own, in the order given, so two values produce two
// authorization lines and an empty list leaves only Host.
Headers with_authorization(std::vector<std::string> values) {
    Headers headers;
    headers.add("Host", "x");
    for (auto& value : values) headers.add("authorization", std::move(value));
    return headers;
}

TEST(BearerToken, FollowsTheRuleExactly) {
    // The longest token the rule accepts. The table pairs it with one byte more, 129, which must
    // give no token at all rather than a shortened one.
    const std::string longest(128, 't');
    struct Case {
        const char* label;
        std::vector<std::string> values;
        std::optional<std::string> token;
    };
    // The control byte case is joined from two strings because "\x01b" in one literal would be
    // read as a single, longer hex escape: b is a hex digit too.
    const std::vector<Case> cases = {
        {"plain", {"Bearer abc"}, "abc"},
        {"blanks around", {"Bearer    abc  \t"}, "abc"},
        {"only the first header", {"Bearer one", "Bearer two"}, "one"},
        {"first header unusable", {"Basic x", "Bearer two"}, std::nullopt},
        {"no header", {}, std::nullopt},
        {"lower-case word", {"bearer abc"}, std::nullopt},
        {"no blank after the word", {"Bearerabc"}, std::nullopt},
        {"tab for the blank", {"Bearer\tabc"}, std::nullopt},
        {"word alone", {"Bearer"}, std::nullopt},
        {"word and blanks", {"Bearer    "}, std::nullopt},
        {"128 bytes", {"Bearer " + longest}, longest},
        {"129 bytes", {"Bearer " + longest + "t"}, std::nullopt},
        {"inner blank kept", {"Bearer a b"}, "a b"},
        {"tab inside allowed", {"Bearer a\tb"}, "a\tb"},
        {"control byte", {std::string("Bearer a\x01") + "b"}, std::nullopt},
        {"non-ASCII", {"Bearer \xc3\xa9t\xc3\xa9"}, std::nullopt},
        {"DEL", {"Bearer a\x7f"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bearer_token(with_authorization(c.values)), c.token) << c.label;
    }
    // The helper writes the header name in lower case, so this checks that the name is matched
    // whatever its case, while the word Bearer is not.
    Headers upper;
    upper.add("AUTHORIZATION", "Bearer abc");
    EXPECT_EQ(bearer_token(upper), "abc");
}

TEST(Replies, BodiesAndStatuses) {
    struct Case {
        const char* label;
        Reply reply;
        unsigned status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"hello", handle_hello(), 200, R"({"api":1,"name":"Tanglewick","version":"0.1.0"})"},
        {"error", error_reply(404, "Unknown request"), 404, R"({"error":"Unknown request"})"},
        {"wrong sign-in", sign_in_failure_reply(SignInRefusal::wrong, 30), 401,
         R"({"error":"That email address or password is not right"})"},
        {"locked", sign_in_failure_reply(SignInRefusal::locked, 42), 429,
         R"({"error":"Too many tries. Wait 42 seconds and try again.","wait":42})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.label;
        EXPECT_EQ(c.reply.body, c.body) << c.label;
        EXPECT_EQ(c.reply.content_type, "application/json") << c.label;
    }
    // Login and resume add their keys; the object writes them in byte order.
    nlohmann::json login = hello_reply();
    login["token"] = nullptr;
    login["account_id"] = 3;
    login["device_token"] = nullptr;
    // The braces make a one-element array, not the bare number 3.
    login["accounts"] = {3};
    // In byte order account_id comes before accounts, because the underscore (0x5F) sorts below
    // the letter s (0x73). The keys were added in another order.
    EXPECT_EQ(json_reply(200, login).body,
              R"({"account_id":3,"accounts":[3],"api":1,"device_token":null,"name":"Tanglewick","token":null,)"
              R"("version":"0.1.0"})");
}

TEST(Responder, AnswersOnceAndA500WhenDropped) {
    std::vector<Reply> sent;
    {
        // The inner scope ends both copies before the checks, so a 500 wrongly sent when they are
        // destroyed would be counted as well.
        Responder respond([&](Reply reply) { sent.push_back(std::move(reply)); });
        // Copies share one answer: once either has replied, the other's reply is discarded.
        Responder copy = respond;
        copy.answer(error_reply(400, "first"));
        respond.answer(error_reply(400, "second"));
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"error":"first"})");

    sent.clear();
    { Responder dropped([&](Reply reply) { sent.push_back(std::move(reply)); }); }
    // The Responder above was destroyed without an answer, and its destruction alone must have
    // sent the reply.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, 500u);
    EXPECT_EQ(sent[0].body, R"({"error":"The Host hit a problem"})");

    // Copies racing on threads of their own still answer once.
    std::atomic<int> answers{0};
    {
        Responder shared([&](Reply) { ++answers; });
        std::vector<std::thread> threads;
        // Each thread captures a copy of its own. The lambda is not mutable, so that copy is const
        // and answer has to be callable on a const Responder.
        for (int i = 0; i < 8; ++i) threads.emplace_back([shared] { shared.answer(handle_hello()); });
        // All threads must finish before the count is read. The scope closes after the joins, so a
        // late 500 from the last copy would also raise the count above 1.
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(answers.load(), 1);
}

TEST(SignedOutHandlers, NoSessionAndEveryRouteSignedOut) {
    const auto handlers = signed_out_handlers();
    EXPECT_FALSE(handlers->session_alive("anything"));
    std::optional<Reply> sent;
    Request request;
    request.route = Route::login;
    // The reply is looked at as soon as handle returns, so this handler has to answer during the
    // call and not later from another thread.
    handlers->handle(request, Responder([&](Reply reply) { sent = std::move(reply); }));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 401u);
    EXPECT_EQ(sent->body, R"({"error":"signed-out"})");
}

}  // namespace
}  // namespace tw::remote
