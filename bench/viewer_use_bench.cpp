// The viewer's real window for viewer_use_bench.py: the program's shell,
// state, commands and main window as tanglewick-remote starts them, its
// front end's viewer build with the probe of ui/bench/use-probe.js loaded
// first in the main page (see use_window.h). The data folder is the one
// TANGLEWICK_REMOTE_DIR names, where the caller signed in and remembered
// this computer, so the page resumes with the Host by itself.
//
//   viewer_use_bench --start OUT
//       from the start of the process to a usable window (the first rows
//       painted and the page free again for input): the probe's figures
//       to OUT as JSON
//   viewer_use_bench --open-search OUT QUERIES
//       after that start, kOpens messages opened down the inbox and every
//       query of QUERIES (JSON: class -> list) typed into the search box:
//       {"usable", "open", "search"} to OUT
// Needs a keyring session and a display (tests/peers/with-keyring.sh,
// tests/peers/with-display.sh) and a running Host.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/memory_tuning.h"
#include "shellkit/app_core.h"
#include "use_window.h"
#include "viewer/run_viewer.h"

namespace {

using namespace tw::bench::use;

json open_messages(WebKitWebView* view) {
    json opened = json::array();
    for (int i = 0; i < kOpens; ++i) {
        json figures = open_message_down_inbox(view, i);
        figures.erase("shown");
        opened.push_back(std::move(figures));
    }
    return opened;
}

json run(const std::string& mode, const char* queries) {
    const BenchAssets assets;
    tw::viewer::ViewerProgram program(tw::viewer::viewer_shell_options(assets.bundle(), false));
    WebKitWebView* view = tw::shell::web_view_of(program.app(), "main");
    wait_usable(view);
    json out = usable_figures(view);
    if (mode == "--start") return out;
    out = {{"usable", out}};
    page_value(view, "await window.__use.settle(); return true;");
    out["open"] = open_messages(view);
    out["search"] = search_all(view, json::parse(std::ifstream(queries)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    tw::tune_allocator();  // as the program's own start does
    try {
        const std::string mode = argc > 2 ? argv[1] : "";
        if (!(mode == "--start" && argc == 3) && !(mode == "--open-search" && argc == 4)) {
            std::fprintf(stderr, "usage: viewer_use_bench --start OUT | --open-search OUT QUERIES\n");
            return 2;
        }
        const json result = run(mode, argc == 4 ? argv[3] : "");
        std::ofstream(argv[2]) << result.dump();
        std::fflush(nullptr);
        std::_Exit(0);  // the viewer's event watch runs until the process ends
    } catch (const std::exception& error) {
        std::fprintf(stderr, "viewer_use_bench: %s\n", error.what());
        std::fflush(nullptr);
        std::_Exit(1);
    }
}
