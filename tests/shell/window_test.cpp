// Windows over a small hand-made front end: their settings, the policy
// enforced on their pages, and the window operations a page can ask for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/debug_port.h"
#include "shellkit/main_thread.h"
#include "shellkit/main_window.h"

namespace tw::shell {
namespace {

using tw::test::iterate_until;
using tw::test::run_page_function;
using tw::test::wait_for_page;

// Opens real windows on a two-file front end and checks them through page script, GTK's own state
// and the application's labels. The inline and the external script each set a flag, so a test can
// read which of them ran, and the external one also tells open() that the page is ready. Commands
// are posted without waiting where the window may vanish, and through run_page_function where the
// answer matters. Their effects arrive as the main loop turns, so tests wait for a condition after
// posting. The ApplicationTest cases build their own Application, since they vary its options or
// the environment.
constexpr Asset kPage[] = {
    {"index.html", "text/html; charset=utf-8",
     "<!doctype html><html lang=\"en\"><head><title>Probe</title>"
     "<script>window.inlineRan = true;</script>"
     "<script src=\"probe.js\"></script></head><body>probe</body></html>"},
    {"probe.js", "text/javascript; charset=utf-8", "window.externalRan = true;"},
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { app_ = make_app(false); }

    static std::unique_ptr<Application> make_app(bool quit_when_last_window_closes) {
        ApplicationOptions options;
        options.assets = AssetBundle(kPage);
        options.quit_when_last_window_closes = quit_when_last_window_closes;
        return std::make_unique<Application>(options);
    }

    WebKitWebView* open(const std::string& label) {
        window_builder_title(window_builder_new(*app_, label, "index.html"), "Probe").build();
        WebKitWebView* view = web_view_of(*app_, label);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // A page that never loads is reported here, and the test goes on with the view.
        EXPECT_TRUE(wait_for_page(view, "window.externalRan === true"));
        return view;
    }

    // Sends a command from the page without waiting for its answer (the
    // window may be gone by then).
    static void post_command(WebKitWebView* view, const nlohmann::json& call) {
        // Dumped twice: the inner dump makes the message text, the outer one turns that text into
        // a JavaScript string literal. {"cmd":"window_close"} is thus posted as
        // "{\"cmd\":\"window_close\"}".
        std::string script = "window.webkit.messageHandlers.tw.postMessage(" + nlohmann::json(call.dump()).dump() + ");";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Counts the page's "window-close-requested" events in window.asked.
    static bool count_close_requests(WebKitWebView* view) {
        // Puts a counter in place of window.__twEmit, the function through which the shell hands
        // events to a page. Other events are ignored, and so is a close request whose payload is
        // not null. Calling this again starts the count from 0.
        return run_page_function(view, "window.asked = 0; window.__twEmit = (name, payload) => {"
                                       " if (name === 'window-close-requested' && payload === null) window.asked++; };"
                                       "return true;")
            .has_value();
    }

    // Holds or releases the window's close, true once the shell answered.
    static bool hold_close(WebKitWebView* view, bool hold) {
        auto answer = run_page_function(view, std::string("return await window.webkit.messageHandlers.tw.postMessage("
                                                          "JSON.stringify({cmd: 'window_hold_close', args: {hold: ") +
                                                  (hold ? "true" : "false") + "}}));");
        // The page gets its answer as a string of JSON, so it is parsed a second time here. A
        // missing answer counts as failure.
        return answer && nlohmann::json::parse(answer->get<std::string>()) == nlohmann::json{{"ok", nullptr}};
    }

    static GtkWindow* gtk_window_of(WebKitWebView* view) {
        return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    }

    std::unique_ptr<Application> app_;
};

TEST_F(WindowTest, ThePolicyBlocksInlineScriptButNotTheOriginsFiles) {
    WebKitWebView* view = open("main");
    // Comparing with true makes a flag that was never set read as false; undefined itself would
    // drop out of the JSON and leave the key missing.
    auto ran = run_page_function(view, "return {inline: window.inlineRan === true, external: window.externalRan === true};");
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, (nlohmann::json{{"inline", false}, {"external", true}}));
}

TEST_F(WindowTest, APageCannotLeaveTheProgramsPages) {
    WebKitWebView* view = open("main");
    // When all is well each wait runs to its full 3 seconds, so this loop takes about 9.
    for (const char* away : {"https://example.invalid/x", "http://127.0.0.1:9/", "file:///etc/hostname"}) {
        std::string script = std::string("location.href = ") + nlohmann::json(away).dump() + ";";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Refused navigations leave no trace in the page, so this waits a
        // bounded while for a change that must not come.
        EXPECT_FALSE(iterate_until(
            [&] { return std::string(webkit_web_view_get_uri(view)) != "tanglewick://app/index.html"; },
            std::chrono::seconds(3)))
            << away;
    }
    // The page is still the program's own, with its message handler in place after the refused
    // navigations.
    auto still_bridged = run_page_function(view, "return typeof window.webkit.messageHandlers.tw;");
    EXPECT_EQ(still_bridged, nlohmann::json("object"));
}

TEST_F(WindowTest, TheMainWindowHasItsSettings) {
    open_main_window(*app_);
    WebKitWebView* view = web_view_of(*app_, "main");
    ASSERT_NE(view, nullptr);
    GtkWindow* window = gtk_window_of(view);
    EXPECT_STREQ(gtk_window_get_title(window), "Tanglewick");
    EXPECT_FALSE(gtk_window_get_decorated(window));
    EXPECT_TRUE(gtk_window_get_resizable(window));
    gint width = 0;
    gint height = 0;
    // The default size is what the program asked for, so a window manager that gives the window
    // another size does not disturb this check.
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 1340);
    EXPECT_EQ(height, 880);
    // Asked to shrink far below the minimum, the window stops at it.
    gtk_window_resize(window, 100, 100);
    // The resize takes effect only as the loop turns. Each check refreshes width and height, so
    // the expectations below judge the very sample that ended the wait; for a request of 100 by
    // 100 it must not fall below 920 by 560.
    ASSERT_TRUE(iterate_until([&] {
        gtk_window_get_size(window, &width, &height);
        return width < 1340;
    }));
    EXPECT_GE(width, 920) << "the minimum width is not enforced";
    EXPECT_GE(height, 560) << "the minimum height is not enforced";
    EXPECT_TRUE(wait_for_page(view, "location.href === 'tanglewick://app/index.html'"));
}

TEST_F(WindowTest, LabelsAreUniqueAndNeeded) {
    open("main");
    EXPECT_THROW(window_builder_new(*app_, "main", "index.html").build(), Error);
    EXPECT_THROW(window_builder_new(*app_, "", "index.html").build(), Error);
    // The failed attempts must leave no label behind, neither a second "main" nor an empty one.
    EXPECT_EQ(app_->window_labels(), std::vector<std::string>{"main"});
}

TEST_F(WindowTest, DestroyByLabel) {
    open("compose-1");
    open("compose-2");
    EXPECT_TRUE(app_->destroy_window("compose-1"));
    // The loop is not turned between these calls, so the label has to be free as soon as
    // destroy_window returns. The second call finds nothing and answers false.
    EXPECT_FALSE(app_->destroy_window("compose-1"));
    EXPECT_FALSE(app_->window("compose-1").has_value());
    ASSERT_TRUE(app_->window("compose-2").has_value());
    // This handle is kept past the end of its window to show that it then answers false instead of
    // acting on a window that is gone.
    std::optional<Window> kept = app_->window("compose-2");
    EXPECT_TRUE(kept->destroy());
    EXPECT_FALSE(kept->is_open());
    EXPECT_FALSE(kept->set_title("gone")) << "a handle of a closed window does nothing";
}

TEST_F(WindowTest, ThePageRetitlesItsOwnWindow) {
    WebKitWebView* main_view = open("main");
    WebKitWebView* other_view = open("message-1");
    // The message names no window: the shell has to work out from the sending view which one is
    // meant. That is why the main window's title is checked afterwards.
    post_command(other_view, {{"cmd", "window_set_title"}, {"args", {{"title", "Re: Grüße"}}}});
    ASSERT_TRUE(iterate_until([&] { return std::string(gtk_window_get_title(gtk_window_of(other_view))) == "Re: Grüße"; }));
    EXPECT_STREQ(gtk_window_get_title(gtk_window_of(main_view)), "Probe");
    // Without a title the command answers an error text that the page can read, and this time the
    // test waits for it.
    auto answer = run_page_function(other_view,
                                    "return await window.webkit.messageHandlers.tw.postMessage("
                                    "JSON.stringify({cmd: 'window_set_title', args: {}}));");
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(answer->get<std::string>()),
              (nlohmann::json{{"error", "window_set_title needs a text title"}}));
}

TEST_F(WindowTest, ThePageClosesItsOwnWindow) {
    open("main");
    WebKitWebView* other_view = open("message-1");
    // Sent without an args key, which the shell must accept for commands that take none.
    post_command(other_view, {{"cmd", "window_close"}});
    ASSERT_TRUE(iterate_until([&] { return !app_->window("message-1").has_value(); }));
    EXPECT_TRUE(app_->window("main").has_value());
}

TEST_F(WindowTest, AHeldCloseAsksThePageWhichThenDestroysTheWindow) {
    WebKitWebView* view = open("compose-1");
    ASSERT_TRUE(count_close_requests(view));
    post_command(view, {{"cmd", "window_hold_close"}, {"args", {{"hold", true}}}});
    // The condition holds at once; what counts is the round trip through the page, which comes
    // after the script that posted the hold.
    ASSERT_TRUE(wait_for_page(view, "true"));
    post_command(view, {{"cmd", "window_close"}});
    ASSERT_TRUE(wait_for_page(view, "window.asked === 1"));
    // This request starts in GTK and not in the page, yet it must raise the same event, taking the
    // count from 1 to 2.
    gtk_window_close(gtk_window_of(view));  // as the window manager's close button
    ASSERT_TRUE(wait_for_page(view, "window.asked === 2"));
    EXPECT_TRUE(app_->window("compose-1").has_value());

    // Destroying passes over the hold, which is how a page closes its window once it has dealt
    // with the request.
    post_command(view, {{"cmd", "window_destroy"}});
    ASSERT_TRUE(iterate_until([&] { return !app_->window("compose-1").has_value(); }));
}

// The close requests a view makes itself: its page's window.close(), and
// the view's close request as a WebDriver session's "close window" sends it.
struct ViewCloseRequest {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*send)(WebKitWebView* view);
};
const ViewCloseRequest kViewCloseRequests[] = {
    {"window.close()",
     [](WebKitWebView* view) {
         webkit_web_view_evaluate_javascript(view, "window.close();", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"close window", [](WebKitWebView* view) { webkit_web_view_try_close(view); }},
};

// Each closes the window as the title bar's close button does.
TEST_F(WindowTest, TheViewsOwnCloseRequestClosesItsWindow) {
    open("main");
    for (const ViewCloseRequest& request : kViewCloseRequests) {
        // Labels are unique, so reusing "message-1" in the second round works only if the first
        // round's window is really gone.
        WebKitWebView* view = open("message-1");
        request.send(view);
        ASSERT_TRUE(iterate_until([&] { return !app_->window("message-1").has_value(); })) << request.what;
    }
    EXPECT_TRUE(app_->window("main").has_value());
}

TEST_F(WindowTest, AHeldCloseAlsoHoldsTheViewsOwnCloseRequest) {
    WebKitWebView* view = open("compose-1");
    ASSERT_TRUE(count_close_requests(view));
    // Unlike a bare post, this waits for the shell's answer, so the hold is in force before the
    // first request is sent.
    ASSERT_TRUE(hold_close(view, true));
    int asked = 0;
    for (const ViewCloseRequest& request : kViewCloseRequests) {
        request.send(view);
        // The page counts across both kinds of request, so the expected number grows with the
        // loop: 1 after window.close(), 2 after the view's own request.
        ASSERT_TRUE(wait_for_page(view, "window.asked === " + std::to_string(++asked))) << request.what;
    }
    EXPECT_TRUE(app_->window("compose-1").has_value());

    ASSERT_TRUE(hold_close(view, false));
    // Entry 1 is the request made on the view itself, without page script. With the hold released
    // it closes the window.
    kViewCloseRequests[1].send(view);
    ASSERT_TRUE(iterate_until([&] { return !app_->window("compose-1").has_value(); }));
}

TEST_F(WindowTest, ReleasedCloseClosesAgain) {
    WebKitWebView* view = open("compose-1");
    // The order matters: ending on false leaves the close released for the last step of the test.
    for (bool hold : {true, false}) {
        auto answer = run_page_function(view, std::string("return await window.webkit.messageHandlers.tw.postMessage("
                                                          "JSON.stringify({cmd: 'window_hold_close', args: {hold: ") +
                                                  (hold ? "true" : "false") + "}}));");
        ASSERT_TRUE(answer);
        EXPECT_EQ(nlohmann::json::parse(answer->get<std::string>()), (nlohmann::json{{"ok", nullptr}}));
    }
    // JavaScript would take 1 for true, but the shell wants a real boolean. The refusal must also
    // leave the hold as it was, since the close below still has to go through.
    auto refused = run_page_function(view, "return await window.webkit.messageHandlers.tw.postMessage("
                                           "JSON.stringify({cmd: 'window_hold_close', args: {hold: 1}}));");
    ASSERT_TRUE(refused);
    EXPECT_EQ(nlohmann::json::parse(refused->get<std::string>()),
              (nlohmann::json{{"error", "window_hold_close needs hold: true or false"}}));
    post_command(view, {{"cmd", "window_close"}});
    ASSERT_TRUE(iterate_until([&] { return !app_->window("compose-1").has_value(); }));
}

TEST_F(WindowTest, TheOtherWindowOperationsAnswerNull) {
    WebKitWebView* view = open("main");
    // Only the answer is checked, not what the window then does, as that is up to the window
    // manager.
    for (const char* cmd : {"window_minimize", "window_toggle_maximize", "window_start_dragging"}) {
        auto answer = run_page_function(view, std::string("return await window.webkit.messageHandlers.tw.postMessage("
                                                          "JSON.stringify({cmd: '") + cmd + "'}));");
        ASSERT_TRUE(answer) << cmd;
        EXPECT_EQ(nlohmann::json::parse(answer->get<std::string>()), (nlohmann::json{{"ok", nullptr}})) << cmd;
    }
}

// Sets (or with nullptr unsets) an environment variable until the test ends.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object, as a string
    // literal does. The old value is copied before the variable changes.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The program's one page is never navigated away from: its context keeps
// nothing on disk and nothing for going back, so that opened messages and
// loaded lists do not pile up in the web process.
TEST(ApplicationTest, TheContextKeepsNothingForLater) {
    ApplicationOptions options;
    options.assets = AssetBundle(kPage);
    Application app(options);
    WebKitWebContext* context = app.core()->web_context;
    EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
    EXPECT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

bool developer_extras(Application& app, const std::string& label) {
    // Builds a new window, so the label must not be in use in this application yet.
    window_builder_new(app, label, "index.html").build();
    return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web_view_of(app, label)));
}

TEST(ApplicationTest, InspectorAndAutomationAreOffUnlessAskedFor) {
    // The shell reads no environment: the program decides.
    ScopedEnv data_dir("TANGLEWICK_DATA_DIR", "/tmp/unused");
    // The variable asks for a debug port while the options do not, and the options must win.
    ScopedEnv port("TANGLEWICK_DEBUG_PORT", "9222");
    ApplicationOptions options;
    options.assets = AssetBundle(kPage);
    Application app(options);
    EXPECT_FALSE(developer_extras(app, "main"));
    EXPECT_FALSE(webkit_web_context_is_automation_allowed(app.core()->web_context));
    EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(web_view_of(app, "main")));

    // A session drives only pages made for it: with automation, every one.
    options.allow_automation = true;
    // The first application is still alive and has a "main" of its own, so labels need to be
    // unique only within one application.
    Application automated(options);
    EXPECT_TRUE(webkit_web_context_is_automation_allowed(automated.core()->web_context));
    window_builder_new(automated, "main", "index.html").build();
    window_builder_new(automated, "compose-1", "index.html").build();
    EXPECT_TRUE(webkit_web_view_is_controlled_by_automation(web_view_of(automated, "main")));
    EXPECT_TRUE(webkit_web_view_is_controlled_by_automation(web_view_of(automated, "compose-1")));
}

TEST(ApplicationTest, ADebugPortOpensTheInspectorOnLoopbackOnly) {
    // Created before the application because that changes the variable for the whole process; the
    // guard puts the earlier value back when the test ends.
    ScopedEnv inspector("WEBKIT_INSPECTOR_HTTP_SERVER", "");
    ApplicationOptions options;
    options.assets = AssetBundle(kPage);
    options.debug_port = 47123;
    Application app(options);
    EXPECT_TRUE(developer_extras(app, "main"));
    EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), "127.0.0.1:47123");
}

TEST(ApplicationTest, RunReturnsWhenTheLastWindowCloses) {
    // quit_when_last_window_closes keeps its default here, and run() returning in time depends on
    // that default being on.
    ApplicationOptions options;
    options.assets = AssetBundle(kPage);
    Application app(options);
    window_builder_new(app, "main", "index.html").build();
    window_builder_new(app, "unlock", "index.html").build();
    // Both closes are queued before run() and carried out by its loop. "unlock" goes first, so the
    // loop has to survive a close while "main" is still open.
    post_to_main_thread([&] { app.destroy_window("unlock"); });
    post_to_main_thread([&] { app.destroy_window("main"); });

    // Quits the loop only if closing the windows did not.
    struct Guard {
        bool fired = false;
        GMainLoop* loop;
    } guard{false, app.core()->loop};
    // Keeps a failure from hanging the whole test program: after 30 seconds the guard ends the
    // loop and records that it had to.
    guint guard_id = g_timeout_add_seconds(
        30,
        [](gpointer data) -> gboolean {
            auto* g = static_cast<Guard*>(data);
            g->fired = true;
            g_main_loop_quit(g->loop);
            return G_SOURCE_REMOVE;
        },
        &guard);
    app.run();
    // A guard that fired has already removed its own source, and removing it again would be an
    // error in GLib. One that has not fired still points at the local struct and must go before
    // the test returns.
    if (!guard.fired) g_source_remove(guard_id);
    EXPECT_FALSE(guard.fired);
    EXPECT_TRUE(app.window_labels().empty());
}

TEST(ApplicationTest, IdentifierIsFormedFromTheProductName) {
    EXPECT_EQ(application_id("Tanglewick"), "org.tanglewick.Tanglewick");
}

}  // namespace
}  // namespace tw::shell
