// The desktop client as a person uses it, with 50,000 synced messages: a
// store filled with the seeded corpus of mail_corpus.h (parsed, sealed into
// message files and indexed as the download stores them), then
//
// 1. start to a usable main window, over fresh starts: from launching the
//    process to the first message rows being in the page and painted, with
//    the page's thread free again to handle input (a task posted from the
//    animation frame that drew them has run);
// 2. opening a message: from a click on a row to the reader painted with
//    that message's subject and its frame's document loaded, over 50
//    messages down the inbox (plain and HTML, small and large);
// 3. searching: the query typed into the search box a key every 100 ms (the
//    page's own input handling and its wait after a key included), from the
//    last key to the results painted, for rare words, common words and
//    from: addresses;
// 4. resident memory (VmRSS and PSS) of the program's process and of its
//    WebKit processes right after the start and after 500 random user
//    actions drawn from a fixed seed.
// The page is measured from inside (ui/bench/use-probe.js, loaded before the
// page's own script). The reference in the same run: the same shell and
// window with a static page of rows and a reader frame (ui/bench/
// use-reference.html) started the same way, and in the client's own window
// the same clicks and keys against that page, the reader given the very
// documents the client showed.
//
// `make bench BENCH=app_use_bench` runs it (see bench/run.sh): optimised,
// inside a keyring session, on a display of its own, pinned to the
// benchmark cores; every start is a fresh process and inherits the pinning.
// `app_use_bench --count N` fills the store with N messages instead;
// `--quick` measures only the starts and the opening of messages (each
// beside its reference), `--search` only the searches (beside the
// reference's), for rounds while working on them; `--store DIR`
// keeps the filled store in DIR and measures over it again when run again
// inside the same keyring session, which holds the store's key.
// viewer_use_bench.py starts its children over a store of its own:
// `app_use_bench --client DIR OUT -` (a start to a usable window) and
// `app_use_bench --open-search DIR OUT QUERIES` (the opening of messages and
// the searches alone), each writing its figures to OUT as JSON.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/windows.h"
#include "base/memory_tuning.h"
#include "bench_client.h"
#include "bench_process.h"
#include "corpus_store.h"
#include "records/codec.h"
#include "service/message_reading.h"
#include "shell/web_view_harness.h"
#include "shellkit/app_core.h"
#include "shellkit/application.h"
#include "shellkit/window.h"
#include "store/db/schema.h"
#include "store/open_store.h"
#include "use_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace db = tw::store::db;
using nlohmann::json;
using tw::test::run_page_function;
using tw::test::wait_for_page;
using namespace tw::bench::use;

constexpr int kMessages = 50'000;
constexpr int kStarts = 7;  // each kind; the first of each is a warm-up
constexpr int kActions = 500;
constexpr int kActionSeed = 24;

// ---- memory ----

std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// VmRSS and PSS of this process and of every process it started (the web
// processes), in KiB.
json memory_now() {
    json out = json::array();
    for (const pid_t pid : tw::bench::process_tree(::getpid())) {
        out.push_back({{"name", pid == ::getpid() ? std::string("native") : process_name(pid)},
                       {"rss", tw::bench::proc_kib(pid, "VmRSS")},
                       {"pss", tw::bench::proc_kib(pid, "Pss", "smaps_rollup")}});
    }
    return out;
}

void idle_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5'000);
}

// ---- the child processes ----

// The main thread's longest waits between two turns of its loop while the
// page starts (the page's files, the commands' answers and its frames all
// pass through it), as [start, end] in Unix ms.
class LoopStalls {
public:
    LoopStalls() : last_(epoch_ms()) { source_ = g_timeout_add(2, &LoopStalls::tick, this); }
    ~LoopStalls() { g_source_remove(source_); }
    json longest(std::size_t n) const {
        std::vector<std::pair<double, double>> sorted = stalls_;
        std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.second - a.first > b.second - b.first; });
        sorted.resize(std::min(n, sorted.size()));
        return sorted;
    }

private:
    static gboolean tick(gpointer self) {
        auto& me = *static_cast<LoopStalls*>(self);
        const double now = epoch_ms();
        if (now - me.last_ > 20) me.stalls_.emplace_back(me.last_, now);
        me.last_ = now;
        return G_SOURCE_CONTINUE;
    }
    double last_;
    guint source_ = 0;
    std::vector<std::pair<double, double>> stalls_;
};

struct Client {
    tw::shell::Application app;
    tw::shell::AsyncRuntime runtime;
    std::shared_ptr<tw::app::Desktop> desktop;
    WebKitWebView* view = nullptr;
    json native;  // the native start's own figures

    Client(const tw::shell::ApplicationOptions& options, const fs::path& data_dir) : app(options) {
        desktop = tw::bench::hooked_desktop(app, runtime, data_dir);
        const double setup_at = epoch_ms();
        desktop->setup_app();
        native["setup_at"] = setup_at;
        native["setup_done_at"] = epoch_ms();
        const LoopStalls stalls;
        if (!tw::test::iterate_until([&] { return app.window(tw::app::kMainWindow).has_value(); }))
            throw std::runtime_error("the client did not open its main window");
        view = tw::shell::web_view_of(app, tw::app::kMainWindow);
        wait_usable(view);
        native["stalls"] = stalls.longest(3);
    }
};

tw::shell::ApplicationOptions bench_options(const BenchAssets& assets) {
    tw::shell::ApplicationOptions options;
    options.assets = assets.bundle();
    options.quit_when_last_window_closes = false;
    return options;
}

json run_reference_start(const BenchAssets& assets) {
    tw::shell::Application app(bench_options(assets));
    const LoopStalls stalls;
    tw::shell::window_builder_title(tw::shell::window_builder_new(app, "main", "bench/use-reference.html"), "Tanglewick")
        .inner_size(1340, 880)
        .min_inner_size(920, 560)
        .centred()
        .file_drops(false)
        .build();
    WebKitWebView* view = tw::shell::web_view_of(app, "main");
    wait_usable(view);
    json out = page_value(view, "return window.__use.usable;");
    out["navigation_at"] = page_value(view, "return performance.timeOrigin;");
    out["native"]["stalls"] = stalls.longest(3);
    return out;
}

// Opens kOpens messages down the inbox; answers the figures of each, with
// its stored size and the document shown, for the reference.
json open_messages(Client& client) {
    json opened = json::array();
    for (int i = 0; i < kOpens; ++i) {
        json figures = open_message_down_inbox(client.view, i);
        const std::int64_t id = figures["id"].get<std::int64_t>();
        figures["size"] = db::query_one(*client.desktop->state()->db.lock(), "SELECT size FROM messages WHERE id = ?1",
                                        {id}, db::read_integer);
        // The operation alone, again (its file now in the page cache), for
        // the share of the answer that is the program's own work.
        const auto began = std::chrono::steady_clock::now();
        const std::string answer =
            tw::records::write_compact(tw::service::get_message(*client.desktop->state(), std::nullopt, id));
        figures["nativeMs"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        figures["answerBytes"] = answer.size();
        opened.push_back(std::move(figures));
    }
    return opened;
}

// Sums the resident memory of the program's process and of its web
// processes (MiB).
std::pair<double, double> resident_mib(const json& memory) {
    double native = 0, web = 0;
    for (const auto& p : memory) (p["name"] == "native" ? native : web) += p["rss"].get<double>() / 1024;
    return {native, web};
}

json random_actions(WebKitWebView* view, const json& classes) {
    json queries = json::array();
    for (const auto& [label, list] : classes.items())
        for (const auto& q : list) queries.push_back(q);
    std::map<std::string, int> ran;
    json trace = json::array();  // [native, web] MiB after every 50 actions
    for (int batch = 0; batch < kActions / 50; ++batch) {
        const json counts = page_value(view, "return await window.__use.randomActions(50, " +
                                                 std::to_string(kActionSeed * 1000 + batch) + ", " + queries.dump() + ");");
        for (const auto& [name, n] : counts.items()) ran[name] += n.get<int>();
        const auto [native, web] = resident_mib(memory_now());
        trace.push_back({native, web});
        std::fprintf(stderr, "\r  %d actions", (batch + 1) * 50);
    }
    std::fprintf(stderr, "\n");
    return {{"ran", ran}, {"trace", trace}};
}

// The same clicks and keys against the reference page in the client's own
// window: the reader gets the documents the client showed.
json reference_in_window(WebKitWebView* view, const json& opened, const json& classes) {
    run_page_function(view, "window.__old = true; return true;");
    webkit_web_view_load_uri(view, "tanglewick://app/bench/use-reference.html");
    if (!wait_for_page(view, "!window.__old && window.__use && window.__use.usable"))
        throw std::runtime_error("the reference page did not load");
    json docs = json::array();
    for (const auto& o : opened) docs.push_back(o["shown"].is_object() ? o["shown"]["doc"] : json(""));
    page_value(view, "window.__refDocs = " + docs.dump() + "; return true;");
    json out = {{"open", json::array()}, {"search", json::object()}};
    for (std::size_t i = 0; i < docs.size(); ++i)
        out["open"].push_back(page_value(view, "const f = await window.__use.open(" + std::to_string(i) +
                                                   "); await window.__use.settle(); return f;"));
    for (const auto& [label, queries] : classes.items()) {
        out["search"][label] = json::array();
        for (const auto& query : queries) {
            page_value(view, "const box = document.querySelector('.search-box input'); box.value = '';"
                             "box.dispatchEvent(new Event('input', {bubbles: true}));"
                             "await new Promise(r => setTimeout(r, 100)); await window.__use.settle(); return true;");
            out["search"][label].push_back(page_value(view, "return await window.__use.search(" + query.dump() + ", " +
                                                                std::to_string(kKeyGapMs) + ");"));
        }
    }
    return out;
}

// Without query classes (a quick round) only the opening of messages.
json run_use(const BenchAssets& assets, const fs::path& data_dir, const json& classes) {
    Client client(bench_options(assets), data_dir);
    json out = {{"usable", usable_figures(client.view)}};
    if (const json watching = page_value(client.view, "return window.__use.watching;"); watching != "watching")
        throw std::runtime_error("the page's commands cannot be watched: " + watching.dump());
    page_value(client.view, "await window.__use.settle(); return true;");
    idle_for(std::chrono::seconds(3));
    out["memory_start"] = memory_now();
    std::fprintf(stderr, "  opening %d messages\n", kOpens);
    out["open"] = open_messages(client);
    if (classes.empty()) {
        out["reference"] = reference_in_window(client.view, out["open"], classes);
        for (auto& o : out["open"]) o.erase("shown");
        return out;
    }
    std::fprintf(stderr, "  searching\n");
    out["search"] = search_all(client.view, classes);
    std::fprintf(stderr, "  %d random actions\n", kActions);
    out["actions"] = random_actions(client.view, classes);
    page_value(client.view, "await window.__use.settle(); return true;");
    idle_for(std::chrono::seconds(3));
    out["memory_after"] = memory_now();
    std::fprintf(stderr, "  the reference page in the same window\n");
    out["reference"] = reference_in_window(client.view, out["open"], classes);
    for (auto& o : out["open"]) o.erase("shown");
    return out;
}

// The start's figures, the opening of messages down the inbox (each with
// the document it showed) and then the searches, as a use run has them.
json open_then_search(Client& client, const json& classes) {
    json out = {{"usable", usable_figures(client.view)}};
    page_value(client.view, "await window.__use.settle(); return true;");
    out["open"] = open_messages(client);
    out["search"] = search_all(client.view, classes);
    return out;
}

// The opening of messages and the searches of a use run alone, started as
// the client starts, for viewer_use_bench to set beside the viewer's.
json open_and_search(const BenchAssets& assets, const fs::path& data_dir, const json& classes) {
    Client client(bench_options(assets), data_dir);
    json out = open_then_search(client, classes);
    for (auto& o : out["open"]) o.erase("shown");
    return out;
}

// The same beside the reference's searches (the reader then shows a message
// while they are typed, in both), for rounds while working on them.
json search_alone(const BenchAssets& assets, const fs::path& data_dir, const json& classes) {
    Client client(bench_options(assets), data_dir);
    json out = open_then_search(client, classes);
    out["reference"] = reference_in_window(client.view, out["open"], classes);
    for (auto& o : out["open"]) o.erase("shown");
    return out;
}

// ---- the parent ----

json launch(const char* self, const char* mode, const fs::path& data_dir, const fs::path& queries = {}) {
    const fs::path out_file = data_dir.parent_path() / "child.json";
    std::vector<std::string> args = {self, mode, data_dir.string(), out_file.string(), queries.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::remove(out_file);
    const double launched = epoch_ms();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot spawn");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(std::string(mode) + " run failed");
    json result = json::parse(std::ifstream(out_file));
    json& usable = result.contains("usable") ? result["usable"] : result;
    usable["launched_at"] = launched;
    return result;
}

struct Summary {
    double median = 0, p95 = 0, max = 0;
    std::size_t n = 0;
};

Summary summary(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
    return {at(0.5), at(0.95), v.back(), v.size()};
}

template <class Get>
Summary column(const json& rows, Get get) {
    std::vector<double> v;
    for (const auto& r : rows) {
        const json value = get(r);
        if (value.is_number()) v.push_back(value.get<double>());
    }
    return summary(v);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

void report_starts(const char* what, const std::vector<json>& runs) {
    const std::vector<json> counted(runs.begin() + 1, runs.end());
    const auto stage = [&](auto get) { return column(json(counted), get).median; };
    const Summary total = column(json(counted), [](const json& r) { return json(r["at"].get<double>() - r["launched_at"].get<double>()); });
    std::printf("  %-10s median %6.1f ms  max %6.1f ms   stages (medians): launch → page start %.1f", what, total.median,
                total.max, stage([](const json& r) { return json(r["navigation_at"].get<double>() - r["launched_at"].get<double>()); }));
    if (counted.front()["requestMs"].is_number()) {
        std::printf(", → list asked %.1f, → answered %.1f", stage([](const json& r) { return r["requestMs"]; }),
                    stage([](const json& r) { return r["answerMs"]; }));
    }
    std::printf(", → rows %.1f, → painted %.1f ms\n", stage([](const json& r) { return r["rowsMs"]; }),
                stage([](const json& r) { return r["paintedMs"]; }));
    if (counted.front().contains("native")) {
        const auto since_launch = [](const char* key) {
            return [key](const json& r) { return json(r["native"][key].get<double>() - r["launched_at"].get<double>()); };
        };
        if (counted.front()["native"].contains("setup_at"))
            std::printf("    native (medians from the launch): setup_app began %.1f, returned %.1f ms;",
                        stage(since_launch("setup_at")), stage(since_launch("setup_done_at")));
        std::printf("    the main loop's longest waits until usable (ms from the page's start, each run):");
        for (const auto& r : counted) {
            std::printf(" [");
            for (const auto& s : r["native"]["stalls"])
                std::printf(" %.0f+%.0f", s[0].get<double>() - r["navigation_at"].get<double>(),
                            s[1].get<double>() - s[0].get<double>());
            std::printf(" ]");
        }
        std::printf("\n");
    }
    if (counted.front().contains("busy")) {
        std::printf("    the page's thread busy (ms from the page's start, each run):");
        for (const auto& r : counted) {
            std::printf(" [");
            for (const auto& span : r["busy"]) std::printf(" %.0f-%.0f", span[0].get<double>(), span[1].get<double>());
            std::printf(" ]");
        }
        std::printf("\n");
    }
    // The page's own steps, in the order of their medians.
    std::vector<std::pair<double, std::string>> steps;
    for (const auto& [name, ignored] : counted.front()["steps"].items())
        steps.emplace_back(stage([&name](const json& r) { return r["steps"].value(name, json()); }), name);
    std::sort(steps.begin(), steps.end());
    if (steps.empty()) return;
    std::printf("    page steps (medians from the page's start):");
    for (const auto& [ms, name] : steps) std::printf(" %s %.1f;", name.c_str(), ms);
    std::printf("\n");
}

void print_summary(const char* what, const Summary& s) {
    std::printf("  %-22s median %6.1f ms  p95 %6.1f ms  max %6.1f ms  (n=%zu)\n", what, s.median, s.p95, s.max, s.n);
}

void report_memory(const char* when, const json& memory) {
    std::printf("  %-18s", when);
    long web_rss = 0, web_pss = 0;
    for (const auto& p : memory) {
        std::printf("  %s RSS %.1f MiB PSS %.1f MiB;", p["name"].get<std::string>().c_str(), p["rss"].get<double>() / 1024,
                    p["pss"].get<double>() / 1024);
        if (p["name"] != "native") {
            web_rss += p["rss"].get<long>();
            web_pss += p["pss"].get<long>();
        }
    }
    std::printf("  web processes together RSS %.1f MiB PSS %.1f MiB\n", static_cast<double>(web_rss) / 1024,
                static_cast<double>(web_pss) / 1024);
}

void report_search(const json& use) {
    std::printf("search, last key → results painted (keys %d ms apart, the page's wait after a key included):\n", kKeyGapMs);
    for (const auto& [label, results] : use["search"].items()) {
        print_summary(label.c_str(), column(results, [](const json& r) { return r["ms"]; }));
        const auto failed = std::count_if(results.begin(), results.end(), [](const json& r) { return r.contains("failed"); });
        if (failed > 0) std::printf("    %td of them had no answer within 20 s (see the run's standard error)\n", failed);
        std::printf("    stages (medians from the last key): search sent %.1f, answered %.1f, in the document %.1f, "
                    "frame that draws them begun %.1f ms; hits median %.0f, search itself %.1f ms\n",
                    column(results, [](const json& r) { return r["requestMs"]; }).median,
                    column(results, [](const json& r) { return r["answerMs"]; }).median,
                    column(results, [](const json& r) { return r.value("shownMs", json()); }).median,
                    column(results, [](const json& r) { return r.value("frameMs", json()); }).median,
                    column(results, [](const json& r) { return r["total"]; }).median,
                    column(results, [](const json& r) { return r["micros"]; }).median / 1000);
        const auto slowest = std::max_element(results.begin(), results.end(),
                                              [](const json& a, const json& b) { return a["ms"] < b["ms"]; });
        std::printf("    slowest one's searches as typed (sent → answered ms from the first key, store ms):");
        for (const auto& s : (*slowest)["sent"])
            std::printf(" %s %s→%s (%s)", s["query"].get<std::string>().c_str(), s["sentMs"].dump().c_str(),
                        s["answeredMs"].dump().c_str(), s["storeMs"].dump().c_str());
        std::printf("\n");
        const std::string ref = "  reference";
        const json& reference = use["reference"]["search"][label];
        print_summary((ref + " " + label).c_str(), column(reference, [](const json& r) { return r["ms"]; }));
        std::printf("    its frame that draws them begun %.1f ms (median from the last key)\n",
                    column(reference, [](const json& r) { return r.value("frameMs", json()); }).median);
    }
}

void report_use(const json& use) {
    const json& open = use["open"];
    const bool quick = !use.contains("search");
    std::printf("open a message, click → reader painted (%zu messages down the inbox):\n", open.size());
    print_summary("client", column(open, [](const json& r) { return r["ms"]; }));
    std::printf("    get_message alone, again in the bench's process: median %.2f ms, max %.2f ms; answer median %.1f KB\n",
                column(open, [](const json& r) { return r["nativeMs"]; }).median,
                column(open, [](const json& r) { return r["nativeMs"]; }).max,
                column(open, [](const json& r) { return r["answerBytes"]; }).median / 1024);
    std::printf("    stages (medians from the click): get_message sent %.1f, answered %.1f, in the document %.1f, "
                "frame loaded %.1f ms\n",
                column(open, [](const json& r) { return r["requestMs"]; }).median,
                column(open, [](const json& r) { return r["answerMs"]; }).median,
                column(open, [](const json& r) { return r["shownMs"]; }).median,
                column(open, [](const json& r) { return r["loadedMs"]; }).median);
    // The frame document's own steps, in the order of their medians.
    std::map<std::string, std::vector<double>> frame_steps;
    for (const auto& r : open)
        if (r.contains("frameSteps") && r["frameSteps"].is_object())
            for (const auto& [name, at] : r["frameSteps"].items())
                if (at.is_number()) frame_steps[name].push_back(at.get<double>());
    std::vector<std::pair<double, std::string>> ordered;
    for (const auto& [name, times] : frame_steps) ordered.emplace_back(summary(times).median, name);
    std::sort(ordered.begin(), ordered.end());
    if (!ordered.empty()) {
        std::printf("    the frame's document (medians from the click):");
        for (const auto& [ms, name] : ordered)
            std::printf(" %s %.1f (n=%zu);", name.c_str(), ms, frame_steps[name].size());
        std::printf("\n");
    }
    print_summary("reference, same docs", column(use["reference"]["open"], [](const json& r) { return r["ms"]; }));
    std::vector<json> by_time(open.begin(), open.end());
    std::sort(by_time.begin(), by_time.end(), [](const json& a, const json& b) { return a["ms"] > b["ms"]; });
    std::printf("    slowest:");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, by_time.size()); ++i)
        std::printf(" %.0f ms (message %.0f KB, document %.0f KB, answer at %.0f ms)", by_time[i]["ms"].get<double>(),
                    by_time[i]["size"].get<double>() / 1024, by_time[i]["htmlBytes"].get<double>() / 1024,
                    by_time[i]["answerMs"].get<double>());
    std::printf("\n    message sizes opened: median %.1f KB, max %.1f KB\n",
                column(open, [](const json& r) { return r["size"]; }).median / 1024,
                column(open, [](const json& r) { return r["size"]; }).max / 1024);

    if (quick) return;
    report_search(use);
    std::printf("memory (KiB read from /proc; PSS splits shared pages among the processes):\n");
    report_memory("after start", use["memory_start"]);
    report_memory("after actions", use["memory_after"]);
    std::printf("  %d random actions, seed %d:", kActions, kActionSeed);
    for (const auto& [name, n] : use["actions"]["ran"].items()) std::printf(" %s %d", name.c_str(), n.get<int>());
    std::printf("\n  resident MiB (native / web processes) after every 50 actions:");
    for (const auto& t : use["actions"]["trace"]) std::printf(" %.0f/%.0f", t[0].get<double>(), t[1].get<double>());
    std::printf("\n");
}

int run_child(int argc, char** argv) {
    tw::tune_allocator();  // as the program's own start does
    const std::string mode = argv[1];
    const fs::path data_dir = argv[2];
    const BenchAssets assets;
    json result;
    if (mode == "--reference") {
        result = run_reference_start(assets);
    } else if (mode == "--client") {
        Client client(bench_options(assets), data_dir);
        result = usable_figures(client.view);
        result["native"] = client.native;
    } else if (mode == "--search-use") {
        result = search_alone(assets, data_dir, json::parse(std::ifstream(argc > 4 ? argv[4] : "")));
    } else if (mode == "--open-search") {
        result = open_and_search(assets, data_dir, json::parse(std::ifstream(argc > 4 ? argv[4] : "")));
    } else {
        result = run_use(assets, data_dir, json::parse(std::ifstream(argc > 4 ? argv[4] : "")));
    }
    std::ofstream(argv[3]) << result.dump();
    std::fflush(nullptr);
    std::_Exit(0);  // the client's workers run until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        const std::vector<std::string> child_modes = {"--reference", "--client", "--open-search", "--search-use", "--use"};
        if (argc >= 4 && std::find(child_modes.begin(), child_modes.end(), argv[1]) != child_modes.end())
            return run_child(argc, argv);
        std::vector<std::string> options(argv + 1, argv + argc);
        const bool quick = std::erase(options, std::string("--quick")) > 0;
        const bool search_only = std::erase(options, std::string("--search")) > 0;
        fs::path kept;
        if (auto at = std::find(options.begin(), options.end(), "--store"); at != options.end() && at + 1 != options.end()) {
            kept = fs::absolute(*(at + 1));
            options.erase(at, at + 2);
        }
        const int count = options.size() == 2 && options[0] == "--count" ? std::stoi(options[1]) : kMessages;
        char pattern[] = "/tmp/tw-use-bench-XXXXXX";
        if (kept.empty() && ::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        const fs::path work = kept.empty() ? fs::path(pattern) : kept;
        struct Cleanup {  // the seeded store takes gigabytes
            fs::path dir;
            ~Cleanup() {
                std::error_code ignored;
                if (!dir.empty()) fs::remove_all(dir, ignored);
            }
        } const cleanup{kept.empty() ? work : fs::path()};
        const fs::path data_dir = work / "data";
        int kept_count = 0;
        const bool filled = static_cast<bool>(std::ifstream(work / "filled") >> kept_count);
        if (filled && kept_count != count)
            throw std::runtime_error("the kept store holds " + std::to_string(kept_count) + " messages, not " +
                                     std::to_string(count));
        fs::create_directories(data_dir);
        ::chmod(data_dir.c_str(), 0700);
        ::setenv("TANGLEWICK_DATA_DIR", data_dir.c_str(), 1);
        std::printf("load before: %s\n", load_average().c_str());
        if (!filled) {
            std::printf("filling a store with %d corpus messages\n", count);
            tw::store::open_store(data_dir);
            {
                auto connection = db::open_database(data_dir / "tanglewick.db", db::commands_cache_kib);
                db::migrate(connection);
            }
            tw::bench::fill_corpus_store(data_dir, count);
            std::ofstream(work / "filled") << count << "\n";
        }
        const fs::path queries = work / "queries.json";
        std::ofstream(queries) << (quick ? json::object() : tw::bench::query_classes(data_dir, count, kQueriesPerClass)).dump();

        if (search_only) {
            const json use = launch(argv[0], "--search-use", data_dir, queries);
            report_search(use);
            std::printf("load after: %s\n", load_average().c_str());
            return 0;
        }
        std::vector<json> client, reference;
        for (int i = 0; i < kStarts; ++i) {
            client.push_back(launch(argv[0], "--client", data_dir));
            reference.push_back(launch(argv[0], "--reference", data_dir));
        }
        std::printf("load before the use run: %s\n", load_average().c_str());
        const json use = launch(argv[0], "--use", data_dir, queries);

        std::printf("start to a usable main window (rows painted, page free for input), %d fresh starts after a "
                    "warm-up:\n",
                    kStarts - 1);
        report_starts("client", client);
        report_starts("reference", reference);
        report_use(use);
        std::printf("load after: %s\n", load_average().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
