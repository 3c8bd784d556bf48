// The event script, run in a real JavaScript engine: the listener must see
// exactly the payload that was sent.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "shell/case_name.h"
#include "shellkit/event_script.h"

namespace tw::shell {
namespace {

// Runs `script` in a fresh JavaScriptCore context whose window.__twEmit
// records what it was called with, and returns that record as JSON.
nlohmann::json run_in_page(const std::string& script) {
    JSCContext* context = jsc_context_new();
    const char* setup =
        "var window = this; var seen = null;"
        "window.__twEmit = function (name, payload) {"
        "  seen = JSON.stringify({name: name, payload: payload,"
        "                         proto_kept: typeof payload !== 'object' || payload === null ||"
        "                                     Array.isArray(payload) || Object.getPrototypeOf(payload) === Object.prototype});"
        "};";
    g_object_unref(jsc_context_evaluate(context, setup, -1));
    g_object_unref(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
    JSCException* exception = jsc_context_get_exception(context);
    std::string error = exception ? jsc_exception_get_message(exception) : "";
    JSCValue* seen = jsc_context_evaluate(context, "seen", -1);
    char* text = jsc_value_is_string(seen) ? jsc_value_to_string(seen) : nullptr;
    nlohmann::json result = text ? nlohmann::json::parse(text) : nlohmann::json{{"exception", error}};
    g_free(text);
    g_object_unref(seen);
    g_object_unref(context);
    return result;
}

struct EventCase {
    const char* what;
    std::string name;
    nlohmann::json payload;
};

void PrintTo(const EventCase& c, std::ostream* os) { tw::test::print_case_name(c.what, os); }

class EventScriptTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventScriptTest, ListenerReceivesNameAndPayloadIntact) {
    nlohmann::json seen = run_in_page(event_script(GetParam().name, GetParam().payload));
    ASSERT_FALSE(seen.contains("exception")) << GetParam().what << ": " << seen.dump();
    EXPECT_EQ(seen["name"], GetParam().name) << GetParam().what;
    EXPECT_EQ(seen["payload"], GetParam().payload) << GetParam().what;
    EXPECT_EQ(seen["proto_kept"], true) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, EventScriptTest,
    ::testing::Values(
        EventCase{"plain object", "mail-changed", {{"account_id", 7}}},
        EventCase{"null account", "mail-changed", {{"account_id", nullptr}, {"accounts", {1, 2}}}},
        EventCase{"non-ASCII and line separators", "sync-status",
                  {{"text", "Grüße — 日本 \u2028next\u2029para"}}},
        EventCase{"quotes, backslashes and a closing script tag", "x",
                  {{"text", "\"'\\</script><script>alert(1)</script>\n\t"}}},
        EventCase{"a __proto__ key stays an own key", "x", {{"__proto__", {{"polluted", true}}}}},
        EventCase{"large integers", "new-mail", {{"newest", 9007199254740991LL}}},
        EventCase{"a bare value", "x", "just text"},
        EventCase{"null payload", "x", nullptr},
        EventCase{"name with quotes and a separator", "we\"ird\u2028name", {{"a", 1}}}));

TEST(EventScriptTest, InvalidUtf8IsReplacedInsteadOfThrowing) {
    nlohmann::json seen = run_in_page(event_script("x\xff", {{"text", "a\xc3"}}));
    EXPECT_EQ(seen["name"], "x\xEF\xBF\xBD");
    EXPECT_EQ(seen["payload"]["text"], "a\xEF\xBF\xBD");
}

TEST(EventScriptTest, APageWithoutListenersIsLeftAlone) {
    JSCContext* context = jsc_context_new();
    std::string script = "var window = this;" + event_script("x", {{"a", 1}});
    g_object_unref(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
    EXPECT_EQ(jsc_context_get_exception(context), nullptr);
    g_object_unref(context);
}

}  // namespace
}  // namespace tw::shell
