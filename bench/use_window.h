#pragma once
// The probe of ui/bench/use-probe.js in a program's real window, as the
// benchmarks of a window in use drive it: the program's front end with the
// probe loaded first in its main page, the page's answers, the start to a
// usable window, opening messages and searching as typed. Either program's
// front end: the one the benchmark links (shell::embedded_assets).
// TW_UI_BENCH_DIR names the folder of the probe and the reference page.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mail_corpus.h"
#include "shell/web_view_harness.h"
#include "shellkit/assets.h"

namespace tw::bench {

namespace use {

namespace fs = std::filesystem;
using nlohmann::json;
using tw::test::run_page_function;
using tw::test::wait_for_page;

inline constexpr int kOpens = 50;
inline constexpr int kQueriesPerClass = 8;
inline constexpr int kKeyGapMs = 100;

inline double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return text.str();
}

inline std::string html_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// The program's front end with the probe loaded first in its main page, and
// the reference page beside it.
class BenchAssets {
public:
    BenchAssets() {
        const fs::path dir = TW_UI_BENCH_DIR;
        probe_ = read_text(dir / "use-probe.js");
        reference_script_ = read_text(dir / "use-reference.js");
        reference_page_ = read_text(dir / "use-reference.html");
        reference_page_.replace(reference_page_.find("ROWS"), 4, reference_rows());
        const tw::shell::AssetBundle program = tw::shell::embedded_assets();
        index_ = std::string(program.find("index.html")->bytes);
        const auto head = index_.find("<head>");
        index_.insert(head + 6, "<script src=\"/bench/use-probe.js\"></script>");
        for (const auto& asset : program.all())
            if (asset.path != "index.html") assets_.push_back(asset);
        assets_.push_back({"index.html", "text/html", index_});
        assets_.push_back({"bench/use-probe.js", "text/javascript", probe_});
        assets_.push_back({"bench/use-reference.js", "text/javascript", reference_script_});
        assets_.push_back({"bench/use-reference.html", "text/html", reference_page_});
    }
    tw::shell::AssetBundle bundle() const { return tw::shell::AssetBundle(assets_); }

private:
    // Rows of the list's height and cells, one line each.
    static std::string reference_rows() {
        const tw::bench::MailCorpus corpus;
        std::string rows;
        for (int i = 0; i < 200; ++i) {
            rows += "<div class=\"msg-row\" data-id=\"" + std::to_string(i) +
                    "\"><div class=\"cell status\"></div><div class=\"cell from\">" +
                    html_escaped(corpus.address(static_cast<std::size_t>(i) % 50)) +
                    "</div><div class=\"cell subject\">Row " + std::to_string(i) + " " + corpus.word(static_cast<std::size_t>(i % 40)) +
                    "</div><div class=\"cell preview\">" + corpus.word(7) + " " + corpus.word(3) + " " +
                    corpus.word(11) + "</div><div class=\"cell date\">09:41</div></div>\n";
        }
        return rows;
    }

    std::string probe_, reference_script_, reference_page_, index_;
    std::vector<tw::shell::Asset> assets_;
};

inline json page_value(WebKitWebView* view, const std::string& body) {
    auto value = run_page_function(view, body);
    if (!value) throw std::runtime_error("the page did not answer: " + body.substr(0, 80));
    return *value;
}

inline void wait_usable(WebKitWebView* view) {
    if (!wait_for_page(view, "window.__use && window.__use.usable"))
        throw std::runtime_error("the main window did not become usable");
}

// The probe's start figures (see use-probe.js `usable`) and when the page's
// navigation began (Unix ms).
inline json usable_figures(WebKitWebView* view) {
    json out = page_value(view, "return window.__use.usable;");
    out["navigation_at"] = page_value(view, "return performance.timeOrigin;");
    return out;
}

// Opens message `i` of a run down the inbox: the list scrolled to row
// i * 37, then a row shown there that is not selected; answers the probe's
// figures with the document the reader showed ("shown"). The same `i` picks
// the same message in any window over the same mail.
inline json open_message_down_inbox(WebKitWebView* view, int i) {
    return page_value(view, "await window.__use.scrollTo(" + std::to_string(i * 37) + ");"
                            "const ids = window.__use.visibleRows();"
                            "const selected = new Set([...document.querySelectorAll('.msg-row.selected')].map(r => Number(r.dataset.id)));"
                            "const free = ids.filter(id => !selected.has(id));"
                            "const figures = await window.__use.open(free[" + std::to_string(i * 7) + " % free.length]);"
                            "figures.shown = window.__use.frameDocument();"
                            "await window.__use.settle(); await new Promise(r => setTimeout(r, 300));"
                            "await window.__use.settle(); return figures;");
}

// Every query of every class typed into the search box after clearing it.
inline json search_all(WebKitWebView* view, const json& classes) {
    json out = json::object();
    for (const auto& [label, queries] : classes.items()) {
        json results = json::array();
        for (const auto& query : queries) {
            page_value(view, "await window.__use.clearSearch(); return true;");
            try {
                results.push_back(page_value(view, "return await window.__use.search(" + query.dump() + ", " +
                                                       std::to_string(kKeyGapMs) + ");"));
            } catch (const std::exception& error) {
                // Kept as a failed search, with what the page sent and heard
                // back, so that one miss does not lose the run.
                const json seen = page_value(
                    view, "return window.__use.calls.filter((c) => c.cmd === 'search_messages' && c.sentAt >= "
                          "window.__use.firstKeyAt).map((c) => ({query: c.args?.query, sentMs: Math.round(c.sentAt - "
                          "window.__use.firstKeyAt), answeredMs: c.answeredAt === null ? null : Math.round(c.answeredAt "
                          "- window.__use.firstKeyAt), answer: c.answer === null ? null : String(c.answer).slice(0, 120)}));");
                std::fprintf(stderr, "search %s failed: %s; its searches: %s\n", query.dump().c_str(), error.what(),
                             seen.dump().c_str());
                results.push_back({{"ms", nullptr}, {"requestMs", nullptr}, {"answerMs", nullptr}, {"total", nullptr},
                                   {"micros", nullptr}, {"sent", json::array()}, {"failed", error.what()}});
            }
        }
        out[label] = results;
    }
    page_value(view, "await window.__use.clearSearch(); return true;");
    return out;
}

}  // namespace use

}  // namespace tw::bench
