// Reading page messages, dispatching them by name and answering exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "shell/case_name.h"
#include "shellkit/command_registry.h"

namespace tw::shell {
namespace {

// Collects what a page would receive.
struct Answers {
    std::vector<std::string> texts;
    Reply reply(const std::string& label = "main") {
        return Reply(label, [this](std::string text) { texts.push_back(std::move(text)); });
    }
    nlohmann::json only() const {
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? nlohmann::json() : nlohmann::json::parse(texts.front());
    }
};

CommandRegistry sample_registry() {
    CommandRegistry registry;
    registry.add("echo", [](const nlohmann::json& args, Reply reply) { reply.resolve(args); });
    registry.add("fail_user", [](const nlohmann::json&, Reply) { throw Error("That folder is gone", "sqlite: no row"); });
    registry.add("fail_std", [](const nlohmann::json&, Reply) { throw std::runtime_error("vector::at out of range"); });
    registry.add("fail_other", [](const nlohmann::json&, Reply) { throw 42; });
    registry.add("silent", [](const nlohmann::json&, Reply) {});
    registry.add("twice", [](const nlohmann::json&, Reply reply) {
        reply.resolve(1);
        reply.resolve(2);
        reply.reject("late");
    });
    registry.add("answer_then_throw", [](const nlohmann::json&, Reply reply) {
        reply.resolve("done");
        throw Error("after the answer");
    });
    registry.add("caller", [](const nlohmann::json&, Reply reply) { reply.resolve(reply.window_label()); });
    return registry;
}

// The program's own dispatcher behind the shell's registry.
InvokeHandler sample_program() {
    return [](PageCall& call) {
        if (call.name == "program_echo") {
            call.reply.resolve({{"args", call.args}, {"window", call.reply.window_label()}});
            return true;
        }
        if (call.name == "program_fail") throw Error("The program refused");
        if (call.name == "echo") {
            call.reply.resolve("the program's echo");
            return true;
        }
        return false;
    };
}

struct DispatchCase {
    const char* what;
    std::string message;
    nlohmann::json expected;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, AnswersOnceWithTheExpectedJson) {
    CommandRegistry registry = sample_registry();
    Answers answers;
    dispatch_message(registry, sample_program(), GetParam().message, answers.reply("compose-abc"));
    EXPECT_EQ(answers.only(), GetParam().expected) << GetParam().what;
}

const nlohmann::json kUnreadable = {{"error", "The request could not be read"}};
const nlohmann::json kGeneric = {{"error", "Something went wrong"}};
const nlohmann::json kTooDeep = {{"error", kTooDeepText}};

// `levels` arrays, one inside the other, as text and as a value.
std::string nested_text(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
nlohmann::json nested_value(std::size_t levels) {
    nlohmann::json value = nlohmann::json::array();
    for (std::size_t i = 1; i < levels; ++i) value = nlohmann::json::array({std::move(value)});
    return value;
}

// `levels` objects, one inside the other, under the key "v".
std::string nested_objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"v":)";
    text += "1";
    return text + std::string(levels, '}');
}

std::string echo_of(const std::string& value) { return R"({"cmd":"echo","args":{"v":)" + value + "}}"; }

INSTANTIATE_TEST_SUITE_P(
    Messages, DispatchTest,
    ::testing::Values(
        DispatchCase{"args round-trip", R"({"cmd":"echo","args":{"a":[1,"é\u2028"],"b":null}})",
                     {{"ok", {{"a", {1, "é\u2028"}}, {"b", nullptr}}}}},
        DispatchCase{"missing args are an empty object", R"({"cmd":"echo"})", {{"ok", nlohmann::json::object()}}},
        DispatchCase{"null args are an empty object", R"({"cmd":"echo","args":null})",
                     {{"ok", nlohmann::json::object()}}},
        DispatchCase{"the caller's label", R"({"cmd":"caller","args":{}})", {{"ok", "compose-abc"}}},
        DispatchCase{"user error keeps its text, not its cause", R"({"cmd":"fail_user","args":{}})",
                     {{"error", "That folder is gone"}}},
        DispatchCase{"library exception gives a generic text", R"({"cmd":"fail_std","args":{}})", kGeneric},
        DispatchCase{"non-exception throw gives a generic text", R"({"cmd":"fail_other","args":{}})", kGeneric},
        DispatchCase{"unknown command", R"({"cmd":"nope","args":{}})", {{"error", "Unknown command: nope"}}},
        DispatchCase{"the program's command", R"({"cmd":"program_echo","args":{"id":7}})",
                     {{"ok", {{"args", {{"id", 7}}}, {"window", "compose-abc"}}}}},
        DispatchCase{"the program's error", R"({"cmd":"program_fail"})", {{"error", "The program refused"}}},
        DispatchCase{"the shell's own name comes first", R"({"cmd":"echo","args":{"x":1}})", {{"ok", {{"x", 1}}}}},
        DispatchCase{"names match exactly", R"({"cmd":"Echo","args":{}})", {{"error", "Unknown command: Echo"}}},
        DispatchCase{"no prefix match", R"({"cmd":"ech","args":{}})", {{"error", "Unknown command: ech"}}},
        DispatchCase{"a handler that never answers", R"({"cmd":"silent"})",
                     {{"error", "The command ended without an answer"}}},
        DispatchCase{"only the first answer counts", R"({"cmd":"twice"})", {{"ok", 1}}},
        DispatchCase{"a throw after answering changes nothing", R"({"cmd":"answer_then_throw"})", {{"ok", "done"}}},
        DispatchCase{"not JSON", "not json", kUnreadable},
        DispatchCase{"empty text", "", kUnreadable},
        DispatchCase{"truncated JSON", R"({"cmd":"echo","args":{)", kUnreadable},
        DispatchCase{"JSON but not an object", R"(["echo",{}])", kUnreadable},
        DispatchCase{"cmd missing", R"({"args":{}})", kUnreadable},
        DispatchCase{"cmd not a text", R"({"cmd":7,"args":{}})", kUnreadable},
        DispatchCase{"args not an object", R"({"cmd":"echo","args":[1]})", kUnreadable},
        DispatchCase{"invalid UTF-8", "{\"cmd\":\"echo\",\"args\":{\"a\":\"\xff\"}}", kUnreadable},
        DispatchCase{"a value nested 64 deep", echo_of(nested_text(64)), {{"ok", {{"v", nested_value(64)}}}}},
        DispatchCase{"a value nested 65 deep", echo_of(nested_text(65)), kTooDeep},
        DispatchCase{"objects nested 65 deep", echo_of(nested_objects(65)), kTooDeep},
        DispatchCase{"a value nested a million deep", echo_of(nested_text(1'000'000)), kTooDeep},
        DispatchCase{"unclosed brackets past the depth", echo_of(std::string(100, '[')), kTooDeep},
        DispatchCase{"an unknown command nested too deeply", R"({"cmd":"nope","args":{"v":)" + nested_text(70) + "}}",
                     kTooDeep},
        DispatchCase{"brackets inside a text do not count", echo_of('"' + std::string(100, '[') + '"'),
                     {{"ok", {{"v", std::string(100, '[')}}}}},
        DispatchCase{"an escaped quote keeps the text open", echo_of(R"("\")" + std::string(70, '[') + '"'),
                     {{"ok", {{"v", '"' + std::string(70, '[')}}}}},
        DispatchCase{"an escaped backslash ends the text", echo_of(R"(["\\",)" + nested_text(64) + "]"),
                     kTooDeep}));

TEST(ReplyTest, AnsweredFromAnotherThreadOnceAndOnlyOnce) {
    std::vector<std::string> texts;
    std::mutex lock;
    {
        Reply reply("main", [&](std::string text) {
            std::lock_guard guard(lock);
            texts.push_back(std::move(text));
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([reply, i] { reply.resolve(i); });
        }
        for (auto& t : threads) t.join();
        EXPECT_TRUE(reply.answered());
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(nlohmann::json::parse(texts.front()).contains("ok"));
}

TEST(ReplyTest, LastCopyDroppedOnAnotherThreadAnswersTheError) {
    std::vector<std::string> texts;
    {
        Reply reply("main", [&](std::string text) { texts.push_back(std::move(text)); });
        std::thread worker([copy = reply] { (void)copy; });
        worker.join();
        EXPECT_TRUE(texts.empty()) << "a living copy still owes the answer";
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(texts.front()), (nlohmann::json{{"error", kDroppedReplyText}}));
}

TEST(DispatchWithoutProgramTest, EveryNameOutsideTheShellIsUnknown) {
    Answers answers;
    dispatch_message(sample_registry(), InvokeHandler{}, R"({"cmd":"program_echo"})", answers.reply());
    EXPECT_EQ(answers.only(), (nlohmann::json{{"error", "Unknown command: program_echo"}}));
}

TEST(ReplyTest, AResultWrittenAsTextKeepsItsKeyOrder) {
    std::vector<std::string> texts;
    Reply("main", [&](std::string text) { texts.push_back(std::move(text)); }).resolve_json(R"({"z":1,"a":2})");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front(), R"({"ok":{"z":1,"a":2}})");
}

TEST(ReplyTest, InvalidUtf8InAResultIsReplacedNotThrown) {
    Answers answers;
    answers.reply().resolve(std::string("ab\xff"));
    EXPECT_EQ(answers.only(), (nlohmann::json{{"ok", "ab\xEF\xBF\xBD"}}));
}

}  // namespace
}  // namespace tw::shell
