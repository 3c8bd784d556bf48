// Rendering speed of the message reader: a typical HTML newsletter parsed
// and rendered, and a hostile megabyte of nested <div> elements.
#include <benchmark/benchmark.h>

#include <string>

#include "content/html/render.h"
#include "content/html/display_html.h"
#include "content/message_fields.h"
#include "content/mime_message.h"

namespace {

// About 50 KB of table-laid-out HTML with styles, links and pictures.
std::string typical_html_message() {
    std::string html = "<html><head><style>td{font-family:Arial}.btn{color:#fff}</style></head><body>"
                       "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\">";
    int row = 0;
    while (html.size() < 50'000) {
        html += "<tr><td class=\"btn\" style=\"padding:8px\"><a href=\"https://shop.example.com/item/" +
                std::to_string(row) + "?utm_source=mail&amp;utm_medium=news\">Item " + std::to_string(row) +
                "</a><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; more.</p>"
                "<img src=\"https://cdn.example.com/p/" + std::to_string(row) + ".png\" width=\"120\" alt=\"\">"
                "</td></tr>";
        ++row;
    }
    html += "</table></body></html>";
    return "From: Shop <news@shop.example.com>\r\nTo: you@example.org\r\nSubject: Offers\r\n"
           "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <n1@shop.example.com>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
           "Offers this week\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--b--\r\n";
}

// What the reader does for one message: parse it and render it for display.
void ParseAndRenderTypicalMessage(benchmark::State& state) {
    const std::string raw = typical_html_message();
    for (auto _ : state) {
        const auto message = tw::content::parse_message(raw);
        benchmark::DoNotOptimize(tw::content::render_message(*message, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(ParseAndRenderTypicalMessage)->Unit(benchmark::kMillisecond);

// What storing a message costs: its summary fields.
void ParseFieldsOfTypicalMessage(benchmark::State& state) {
    const std::string raw = typical_html_message();
    for (auto _ : state) benchmark::DoNotOptimize(tw::content::parse_message_fields(raw, 0));
}
BENCHMARK(ParseFieldsOfTypicalMessage)->Unit(benchmark::kMillisecond);

void RenderMegabyteOfNestedDivs(benchmark::State& state) {
    std::string html;
    while (html.size() < 1'000'000) html += "<div>";
    html += "end";
    const tw::content::CidPictures none;
    for (auto _ : state) benchmark::DoNotOptimize(tw::content::sanitize_html(html, none, false));
}
BENCHMARK(RenderMegabyteOfNestedDivs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
