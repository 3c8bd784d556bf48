// Rendering speed of the message reader: a typical HTML newsletter parsed
// and rendered, a hostile megabyte of nested <div> elements, plain text
// dense with links, and a To: header of 300,000 addresses.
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

// Plain text with a link every 37 bytes, range(0) KB of it: the time per
// byte must not grow with the size.
void RenderLinkDensePlainText(benchmark::State& state) {
    std::string text;
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1000;
    while (text.size() < bytes) text += "see https://example.com/a/b?c=d and ";
    for (auto _ : state) benchmark::DoNotOptimize(tw::content::render_plain_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(RenderLinkDensePlainText)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Summary fields of a message whose To: header holds range(0) addresses.
void ParseFieldsOfLongAddressList(benchmark::State& state) {
    std::string raw = "From: a@example.org\r\nTo: ";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        raw += (i == 0 ? "" : ", ") + std::string("\"User ") + std::to_string(i) + "\" <u" + std::to_string(i) +
               "@example.com>";
    }
    raw += "\r\nSubject: many\r\n\r\nbody\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(tw::content::parse_message_fields(raw, 0));
}
BENCHMARK(ParseFieldsOfLongAddressList)->Arg(75'000)->Arg(150'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
