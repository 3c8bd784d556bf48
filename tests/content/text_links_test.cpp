/*
 * Compares the link scanner with a regular expression that states the same rule, first on
 * hand-picked texts and then character by character, so that the two cannot drift apart unnoticed.
 * Both sides are reduced to lists of start and end offsets, which makes them directly comparable.
 * The remaining tests hold the scanner to work proportional to the text length and the plain-text
 * renderer to its limit on links.
 */
#include "content/html/text_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/html/regex.h"
#include "content/html/render.h"
#include "base/utf8.h"

namespace tw::content {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

Spans scanned(std::string_view text) {
    Spans spans;
    TextLinkScanner scanner(text);
    while (const auto link = scanner.next()) spans.emplace_back(link->start, link->end);
    return spans;
}

// What the link pattern itself matches, by a regular-expression engine.
Spans matched(std::string_view text) {
    static const Regex pattern(R"(https?://[^\s<>"']+)");
    Spans spans;
    pattern.for_each_match(text, [&](RegexMatch m) { spans.emplace_back(m.start, m.end); });
    return spans;
}

TEST(TextLinkScanner, FindsWhatThePatternMatches) {
    const std::vector<std::string> cases{
        "",
        "no links here",
        "see https://a.example/x.",
        "http://",
        "http:// https://b",
        "hhttp://a httpss://b https:/c http//d",
        "https://a<b>\"c'd",
        "http://a\u00A0b http://c\u2003d http://e\u180Ef http://g\u0085h http://i\u200Bj",
        "xhttp://glued",
        "http://one http://two\nhttps://three\thttp://f\u00FCr",
        "https://\u00E9",
    };
    for (const std::string& text : cases) EXPECT_EQ(scanned(text), matched(text)) << text;
}

TEST(TextLinkScanner, LinkCharactersAreThePatternsOwn) {
    // Each character ends a link for the scanner exactly when it does for
    // the pattern: all of the ranges that hold spaces, and the edges of
    // the rest.
    const std::vector<std::pair<char32_t, char32_t>> ranges{
        {0x0, 0x3100}, {0xD7F0, 0xD800}, {0xE000, 0xE010}, {0xFEF0, 0x10010}, {0x10FFF0, 0x110000}};
    for (const auto& [from, to] : ranges) {
        // The upper bound is excluded, so 0xD800 and 0x110000 are not tried: neither surrogates
        // nor values past the last code point have a valid UTF-8 form.
        for (char32_t c = from; c < to; ++c) {
            std::string text = "http://a";
            utf8::append(text, c);
            text += "b";
            // The trailing b shows whether the link runs on past the character. For a space the
            // text has 10 bytes and the match is 0 to 8, so the character ends the link.
            const bool in_link = matched(text) == Spans{{0, text.size()}};
            ASSERT_EQ(is_link_character(c), in_link) << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

TEST(TextLinkScanner, WorkIsLinearInTheTextLength) {
    for (const std::string_view piece : {"see https://example.com/a/b?c=d and ", "http://", "https://h ",
                                         "hhhhhhhhhh", "http:/http:/", "https://x\u00A0"}) {
        for (const std::size_t bytes : {1'000u, 100'000u}) {
            const std::string text = repeated(piece, bytes);
            TextLinkScanner scanner(text);
            while (scanner.next()) {
            }
            EXPECT_LE(scanner.bytes_examined(), 12 * text.size()) << piece << " x " << bytes;
        }
    }
}

TEST(RenderPlainText, MakesAtMostTheBoundedNumberOfLinks) {
    // The piece is 9 bytes long, so this is exactly five links more than the limit, and the last
    // of them must stay plain text.
    const std::string text = repeated("http://x ", (kMaxLinksPerText + 5) * 9);
    const std::string html = render_plain_text(text);
    std::size_t anchors = 0;
    for (std::size_t at = html.find("<a "); at != std::string::npos; at = html.find("<a ", at + 1)) ++anchors;
    EXPECT_EQ(anchors, kMaxLinksPerText);
    EXPECT_TRUE(html.ends_with("http://x </div>"));
}

}  // namespace
}  // namespace tw::content
