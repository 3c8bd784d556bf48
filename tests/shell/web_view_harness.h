#pragma once
// Driving real web views from a test: iterate the main loop until something
// happens (with a deadline, never a fixed sleep) and run page script.
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tw::test {

// Iterates the default main context until `done()` or the deadline;
// answers whether done() held. It answers from the check that held rather
// than asking again: a page can change between two checks (a list drawn
// again), and a second answer would call a met condition unmet. The
// deadline is generous: a loaded test machine can take half a minute to
// start a web process, and only a failing wait runs to it.
template <typename Predicate>
bool iterate_until(Predicate done, std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

// Runs `body` as the body of an async function in the page and returns what
// it resolves with, as JSON (undefined reads as null). nullopt when the
// script threw or nothing came back in time.
inline std::optional<nlohmann::json> run_page_function(WebKitWebView* view, const std::string& body) {
    struct Outcome {
        bool done = false;
        std::optional<nlohmann::json> value;
    } outcome;
    auto on_finished = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
            char* json = jsc_value_to_json(value, 0);
            out->value = json ? nlohmann::json::parse(json) : nlohmann::json();
            g_free(json);
            g_object_unref(value);
        } else {
            g_printerr("page script failed: %s\n", error ? error->message : "?");
            g_clear_error(&error);
        }
        out->done = true;
    };
    webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_finished, &outcome);
    // Waiting for the callback even past the deadline keeps `outcome` alive
    // for it; WebKit always calls back.
    iterate_until([&] { return outcome.done; });
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    return outcome.value;
}

// Waits until the page's `condition` (a JavaScript expression) is true.
inline bool wait_for_page(WebKitWebView* view, const std::string& condition) {
    return iterate_until([&] {
        auto value = run_page_function(view, "return !!(" + condition + ");");
        return value && *value == true;
    });
}

}  // namespace tw::test
