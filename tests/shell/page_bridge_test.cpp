// The real desktop front end in a real web view: the page loads from the
// program's scheme, calls native commands and receives events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/asset_response.h"
#include "shellkit/event_emitter.h"
#include "shellkit/main_window.h"
#include "shellkit/page_bridge.h"

namespace tw::shell {
namespace {

using tw::test::run_page_function;
using tw::test::wait_for_page;

// Runs the program's embedded front end in a live web view and checks the bridge in both
// directions: page script calling native commands, and native code emitting events to listeners in
// the page. SetUp registers test commands, opens the main window and waits for the page's API,
// after which the tests drive the page by script. The waiting helpers turn the main loop on the
// test's own thread, so answers and events arrive only while a test waits. Event tests close the
// circle: a page listener sends what it received back through event_seen, which stores it in seen_
// for comparison.
class PageBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApplicationOptions options;
        options.assets = embedded_assets();
        options.quit_when_last_window_closes = false;
        app_ = std::make_unique<Application>(options);
        // The commands are registered before the window opens, so page script cannot run ahead of
        // them.
        add_test_commands();
        open_main_window(*app_);
        view_ = web_view_of(*app_, "main");
        ASSERT_NE(view_, nullptr);
        // Both halves matter: window.tanglewick shows that the front end has set up its API,
        // readyState that the document is complete. A failed ASSERT here also skips the test body,
        // which would otherwise use a page that is not ready.
        ASSERT_TRUE(wait_for_page(view_, "window.tanglewick && document.readyState === 'complete'"));
    }

    void add_test_commands() {
        CommandRegistry& commands = app_->commands();
        // Hands back its arguments untouched, so one comparison covers the way into native code
        // and the way back.
        commands.add("echo", [](const nlohmann::json& args, Reply reply) { reply.resolve(args); });
        // Fails by throwing and never touches its reply. The page is expected to see the first
        // text only, whose quotes and non-ASCII letters also test the escaping.
        commands.add("fail", [](const nlohmann::json&, Reply) {
            throw Error("The folder \"Inbox/Ünïcode\" is gone", "no such row");
        });
        // The worker takes its own copies of reply and args, because the handler returns before
        // the thread has to be finished.
        commands.add("later", [](const nlohmann::json& args, Reply reply) {
            std::thread([reply, args] { reply.resolve(args["value"]); }).detach();
        });
        // Nobody resolves this reply: its copies simply go away, the last one possibly on the
        // worker thread. The page's promise must still settle.
        commands.add("dropped_elsewhere", [](const nlohmann::json&, Reply reply) {
            std::thread([reply] { (void)reply; }).detach();
        });
        commands.add("event_seen", [this](const nlohmann::json& args, Reply reply) {
            seen_.push_back(args);
            reply.resolve(nullptr);
        });
    }

    // What callCommand(name, args) settles with: {"resolved": v} or
    // {"rejected": e}.
    nlohmann::json call(const std::string& name, const nlohmann::json& args) {
        // JSON text is also a JavaScript expression, so dump() does all the quoting: echo with
        // {"a":1} becomes callCommand("echo", {"a":1}). The catch turns a rejection into an
        // ordinary value, since run_page_function reports a script that throws only as nullopt.
        std::string body = "try { return {resolved: await window.tanglewick.callCommand(" + nlohmann::json(name).dump() +
                           ", " + args.dump() + ")}; } catch (e) { return {rejected: e}; }";
        // A value that is neither resolved nor rejected, so a broken script cannot pass for an
        // answer.
        return run_page_function(view_, body).value_or(nlohmann::json{{"script", "failed"}});
    }

    // The raw answer of the message handler to `message_js` (a JS expression).
    nlohmann::json post_raw(const std::string& message_js) {
        // The text is pasted in as an expression, without quoting: 42 posts a number, while '42'
        // with its quotes posts a string.
        return run_page_function(view_, "return await window.webkit.messageHandlers.tw.postMessage(" + message_js + ");")
            .value_or(nlohmann::json());
    }

    std::unique_ptr<Application> app_;
    WebKitWebView* view_ = nullptr;
    std::vector<nlohmann::json> seen_;
};

TEST_F(PageBridgeTest, LoadsTheFrontEndFromTheProgramsScheme) {
    // The main window draws its first frame once the start's answers are in
    // (or late), which can be after the document has finished loading.
    EXPECT_TRUE(wait_for_page(view_, "document.getElementById('root').childElementCount > 0"))
        << "the module script did not run";
    auto page = run_page_function(view_,
                                  "return {href: location.href, title: document.title, lang: document.documentElement.lang};");
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["href"], "tanglewick://app/index.html");
    EXPECT_EQ((*page)["title"], "Tanglewick");
    EXPECT_EQ((*page)["lang"], "en");
}

TEST_F(PageBridgeTest, CallResolvesWithTheNativeResult) {
    // The values are ones that tend to break on the way: a line separator (U+2028), quotes, a
    // backslash and a closing script tag. The integer needs more than 32 bits but stays below
    // 2^53, so a JavaScript number holds it exactly.
    const nlohmann::json cases[] = {
        nlohmann::json::object(),
        {{"text", "Grüße 日本 \u2028 \"q\" \\ </script>"}, {"n", -12345678901234LL}, {"f", 1.5}},
        {{"nested", {{"list", {1, nullptr, true, "x"}}}}},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(call("echo", args), (nlohmann::json{{"resolved", args}})) << args.dump();
    }
}

TEST_F(PageBridgeTest, RejectionsCarryTheTextUnchanged) {
    struct Case {
        std::string name;
        std::string text;
    };
    // Three different ways to fail: the handler throws, no handler has that name, and the reply is
    // dropped without an answer.
    const Case cases[] = {
        {"fail", "The folder \"Inbox/Ünïcode\" is gone"},
        {"no_such_command", "Unknown command: no_such_command"},
        {"dropped_elsewhere", kDroppedReplyText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.name, nlohmann::json::object()), (nlohmann::json{{"rejected", c.text}})) << c.name;
    }
}

TEST_F(PageBridgeTest, AnAnswerFromAnotherThreadReachesThePage) {
    EXPECT_EQ(call("later", {{"value", "from a worker"}}), (nlohmann::json{{"resolved", "from a worker"}}));
}

TEST_F(PageBridgeTest, MalformedMessagesAnswerAnErrorText) {
    // The handler reports failure by resolving with JSON text that has an error key, so the
    // comparison is with the dumped string and not with an object.
    const nlohmann::json unreadable = nlohmann::json{{"error", "The request could not be read"}}.dump();
    // The first is text that is not JSON; the next three are not text at all; the last two are
    // valid JSON of the wrong shape, a cmd that is no string and an array in place of an object.
    for (const char* message : {"'not json'", "42", "null", "({cmd: 'echo'})", "'{\"cmd\": 7}'", "'[1,2]'"}) {
        EXPECT_EQ(post_raw(message), unreadable) << message;
    }
    // The bridge still works afterwards.
    EXPECT_EQ(call("echo", {{"a", 1}}), (nlohmann::json{{"resolved", {{"a", 1}}}}));
}

TEST_F(PageBridgeTest, EventsFromAWorkerThreadReachTheListenerIntact) {
    // The script has returned before anything is emitted, so the listener is in place for the
    // first event.
    ASSERT_TRUE(run_page_function(view_,
                                  "window.tanglewick.listenEvent('test-event',"
                                  " p => window.tanglewick.callCommand('event_seen', p)); return true;"));
    // In a JavaScript object literal a "__proto__" key sets the prototype and leaves no property,
    // while JSON.parse keeps it as a plain key. Getting it back shows that the payload travelled
    // as data.
    const nlohmann::json payload = {
        {"text", "Ünïcödé — 日本語 \u2028line\u2029para </script>"}, {"account_id", nullptr}, {"ids", {1, 2, 3}},
        {"__proto__", {{"kept", true}}}};
    EventEmitter events = app_->events();
    // join() blocks the main thread until both emits have returned, so emit must not wait for the
    // main loop. The page's answer comes in only when iterate_until turns that loop.
    std::thread([events, payload] {
        events.emit("other-event", {{"ignored", true}});
        events.emit("test-event", payload);
    }).join();
    ASSERT_TRUE(tw::test::iterate_until([&] { return !seen_.empty(); }));
    // The other event was emitted first, so had it reached this listener, its payload would show
    // up here.
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_.front(), payload);
}

TEST_F(PageBridgeTest, EventsForOneWindowSkipTheOthers) {
    window_builder_title(window_builder_new(*app_, "message-1", "index.html?view=message"), "Tanglewick").build();
    WebKitWebView* second = web_view_of(*app_, "message-1");
    ASSERT_TRUE(wait_for_page(second, "window.tanglewick && document.readyState === 'complete'"));
    // Both pages listen for the same event and tag what they get with their own query string,
    // which tells the windows apart in seen_.
    for (WebKitWebView* view : {view_, second}) {
        ASSERT_TRUE(run_page_function(view,
                                      "window.tanglewick.listenEvent('ping',"
                                      " p => window.tanglewick.callCommand('event_seen', {to: p, at: location.search}));"
                                      " return true;"));
    }
    app_->events().emit_to("message-1", "ping", "one");
    app_->events().emit("ping", "all");
    // emit_to should give one record and emit one for each of the two windows: 1 + 2 = 3. The two
    // pages may answer in either order, so the loop below finds the record by its content.
    ASSERT_TRUE(tw::test::iterate_until([&] { return seen_.size() == 3; }));
    int to_one = 0;
    for (const auto& s : seen_) {
        if (s["to"] == "one") {
            ++to_one;
            EXPECT_EQ(s["at"], "?view=message");
        }
    }
    EXPECT_EQ(to_one, 1);
}

TEST_F(PageBridgeTest, APageThatIsNotTheProgramsOwnCannotCall) {
    // Script is run only once the new page is in: a call pending while a
    // page goes away is never answered.
    bool loaded = false;
    const gulong handler = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
            if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
        }),
        &loaded);
    webkit_web_view_load_html(view_, "<!doctype html><p>not ours</p>", "about:blank");
    ASSERT_TRUE(tw::test::iterate_until([&] { return loaded; }));
    // The handler writes through a pointer to the local flag, so it is detached as soon as the
    // flag has served.
    g_signal_handler_disconnect(view_, handler);
    ASSERT_TRUE(wait_for_page(view_, "document.body && document.body.textContent === 'not ours'"));
    const nlohmann::json refused = nlohmann::json{{"error", kForeignPageText}}.dump();
    // The message is well formed and echo exists, so the refusal can only come from the page that
    // sent it.
    EXPECT_EQ(post_raw("JSON.stringify({cmd: 'echo', args: {a: 1}})"), refused);
}

TEST_F(PageBridgeTest, TheSchemeSendsThePolicyAndA404) {
    // fetch resolves for a 404 as well, so both answers can be read the same way. The query in the
    // first address must not affect which file is found.
    auto answers = run_page_function(view_,
                                     "const ok = await fetch('tanglewick://app/index.html?view=x');"
                                     "const missing = await fetch('tanglewick://app/no-such-file.js');"
                                     "return {ok: ok.status, ok_type: ok.headers.get('content-type'),"
                                     " ok_csp: ok.headers.get('content-security-policy'),"
                                     " missing: missing.status, missing_csp: missing.headers.get('content-security-policy')};");
    ASSERT_TRUE(answers);
    EXPECT_EQ((*answers)["ok"], 200);
    EXPECT_EQ((*answers)["ok_type"], "text/html; charset=utf-8");
    EXPECT_EQ((*answers)["ok_csp"], std::string(content_security_policy()));
    EXPECT_EQ((*answers)["missing"], 404);
    EXPECT_EQ((*answers)["missing_csp"], std::string(content_security_policy()));
}

}  // namespace
}  // namespace tw::shell
