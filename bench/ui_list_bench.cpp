// The message list's speed in the running client's real WebKitGTK window,
// over its own store with 100,000 messages in one inbox, answered by the
// program's commands. Run by hand inside a keyring session, on a display of
// its own, e.g.
//
//   tests/peers/with-keyring.sh tests/peers/with-display.sh taskset -c 4,5 build/bench/ui_list_bench
//
// Prints, for three loads of the page: the first rows after the page's
// request, frame intervals and per-frame work while scrolling through 5,000
// rows; then the same scrolling over plain static rows (the reference, in
// the same window and run); and the size of the page's script.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/data_dir.h"
#include "app/windows.h"
#include "bench_client.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "support/temp_dir.h"
#include "ui/mail_fixture.h"

namespace {

using nlohmann::json;
using tw::test::run_page_function;
using tw::test::wait_for_page;

std::string read_file(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Plain rows of the list's height and texts, all present from the start.
std::string reference_page() {
    std::string row =
        "<div class=row><span>Maren Weber</span><span>Re: quarterly report</span><span>I had a look at the numbers "
        "and they seem right to me.</span><span>Inbox</span><span>09:41</span></div>";
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><style>body{margin:0;font:14px sans-serif}"
        ".list-scroll{height:100vh;overflow:auto}.row{display:grid;grid-template-columns:1.3fr 2.4fr 2fr 84px 76px;"
        "height:38px;align-items:center;border-bottom:1px solid #f2ece3}.row span{padding:0 8px;overflow:hidden;"
        "white-space:nowrap;text-overflow:ellipsis}</style></head><body><div class=list-scroll><div class=list-body>";
    for (int i = 0; i < 5200; ++i) html += row;
    return html + "</div></div></body></html>";
}

void print_frames(const char* what, const json& s) {
    std::printf("  %s: median %.2f ms, 95th %.2f ms, max %.2f ms over %d frames\n", what, s["median"].get<double>(),
                s["p95"].get<double>(), s["max"].get<double>(), s["frames"].get<int>());
}

// The probe's figures, or an exception with what went wrong.
json scroll_5000_rows(WebKitWebView* view) {
    auto figures = run_page_function(view,
                                     "const s = await window.__probe.scroll(5000, 8);"
                                     "return {intervals: window.__probe.summary(s.intervals), work: window.__probe.summary(s.work), held: s.held};");
    if (!figures || !figures->is_object()) throw std::runtime_error("the page could not be scrolled");
    return *figures;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tw::test::TempDir dir;
    const std::filesystem::path data_dir = dir.path() / "data";
    ::setenv("TANGLEWICK_DATA_DIR", data_dir.c_str(), 1);
    tw::app::prepare_data_dir(data_dir);
    tw::shell::ApplicationOptions options;
    options.assets = tw::shell::embedded_assets();
    options.quit_when_last_window_closes = false;
    tw::shell::Application app(options);
    tw::shell::AsyncRuntime runtime;
    auto desktop = tw::bench::hooked_desktop(app, runtime, data_dir);
    desktop->setup_app();
    if (!tw::test::iterate_until([&] { return app.window(tw::app::kMainWindow).has_value(); }) || !desktop->state()) {
        std::fprintf(stderr, "the client did not start\n");
        return 1;
    }
    std::printf("filling the store with 100,000 messages in one inbox…\n");
    tw::test::fill_mail(*desktop->state()->db.lock(), data_dir, 100'000);

    const std::string probe = read_file(TW_UI_PROBE);
    WebKitWebView* view = tw::shell::web_view_of(app, tw::app::kMainWindow);
    WebKitUserScript* script = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);

    run_page_function(view, "window.__old = true; return true;");
    webkit_web_view_load_html(view, reference_page().c_str(), "tanglewick://app/reference.html");
    if (wait_for_page(view, "!window.__old && document.querySelector('.list-body') && window.__probe")) {
        json reference = scroll_5000_rows(view);  // a failure here ends the bench: nothing to compare with
        std::printf("reference, plain rows (same window, same run):\n");
        print_frames("frame intervals", reference["intervals"]);
        print_frames("work per frame ", reference["work"]);
    }

    for (int run = 1; run <= 3; ++run) {
        // The old document answers until the new one replaces it; a mark
        // on it tells them apart.
        run_page_function(view, "window.__old = true; return true;");
        webkit_web_view_load_uri(view, "tanglewick://app/index.html");
        if (!wait_for_page(view, "!window.__old && window.__probe && window.__probe.paintedAt !== null")) {
            std::fprintf(stderr, "the list did not show\n");
            return 1;
        }
        json first = run_page_function(view, "return window.__probe.firstRows();").value_or(json());
        json scroll;
        try {
            scroll = scroll_5000_rows(view);
        } catch (const std::exception& e) {
            std::printf("run %d: %s\n", run, e.what());
            continue;
        }
        std::printf("run %d: first rows %.1f ms after the %s (%.1f ms of it after the answer); list holds %d rows after "
                    "scrolling\n",
                    run, first["ms"].get<double>(), first["from"].get<std::string>().c_str(),
                    first["pageMs"].is_number() ? first["pageMs"].get<double>() : -1.0, scroll["held"].get<int>());
        print_frames("frame intervals", scroll["intervals"]);
        print_frames("work per frame ", scroll["work"]);
    }

    const tw::shell::Asset* app_js = options.assets.find("app.js");
    std::printf("script: %.1f KB minified\n", app_js ? static_cast<double>(app_js->bytes.size()) / 1024.0 : 0.0);
    desktop->close();
    app.set_hooks({});
    runtime.shutdown(std::chrono::seconds(30));
    return 0;
}
