/*
 * Checks the path from a mail body to the HTML that is shown or quoted. `sanitize_html` rebuilds
 * the markup from allowed elements and passes attributes through rules that
 * `html_attribute_filter` exposes on their own; `render_message` applies this to a parsed message,
 * fills in its embedded pictures and reports remote content and attachments. Many inputs run in
 * two modes: display keeps style sheets and remote pictures, while quote drops the sheets and
 * marks remote sources with "tg-remote:", which `restore_remote_sources` later removes. Plain text
 * takes its own routes in and out.
 */
#include "content/html/display_html.h"

#include <gtest/gtest.h>

#include "content/html/plain_text.h"
#include "content/html/remote_content.h"
#include "content/html/render.h"
#include "content/html/sanitizer.h"
#include "content/mime_message.h"
#include "eml_fixture.h"
#include "html_checker.h"
#include "mxss_corpus.h"

namespace tw::content {
namespace {

// With no pictures to look up, a cid: source finds nothing and the image loses its src.
const CidPictures kNoPictures;

struct SanitizeCase {
    std::string input;
    std::string display;  // expected output in display mode
    std::string quote;    // expected output in quote mode
};

// Unknown elements such as custom-el vanish but leave their text, whereas script, svg and math
// take their content with them. Some results come from HTML parsing itself: a td outside a table
// is dropped, and one inside gains a tbody. A parser also swallows the first newline after <pre>,
// so the writer has to put one back; otherwise "\n\nindented" would lose a line on each pass. A
// link that loses its href still gets its rel.
TEST(SanitizeHtml, Table) {
    const std::vector<SanitizeCase> cases{
        {"<script>alert(1)</script><p>x</p>", "<p>x</p>", "<p>x</p>"},
        {"<p onclick=\"x()\">y</p>", "<p>y</p>", "<p>y</p>"},
        {"<a href=\"ftp2://x\">l</a>", "<a rel=\"noopener noreferrer\">l</a>",
         "<a rel=\"noopener noreferrer\">l</a>"},
        {"<a href=\"DaTa:text/plain,x\">l</a><a href=\"CiD:x\">m</a>",
         "<a rel=\"noopener noreferrer\">l</a><a rel=\"noopener noreferrer\">m</a>",
         "<a rel=\"noopener noreferrer\">l</a><a rel=\"noopener noreferrer\">m</a>"},
        {"<a href=\"https://e.org/?a=1&amp;b=2\">l</a>",
         "<a href=\"https://e.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">l</a>",
         "<a href=\"https://e.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">l</a>"},
        {"<img src=\"data:image/gif;base64,R0lG\">", "<img src=\"data:image/gif;base64,R0lG\">",
         "<img src=\"data:image/gif;base64,R0lG\">"},
        {"<img src=\"data:text/html,x\">", "<img>", "<img>"},
        {"<img src=\"cid:nothing\">", "<img>", "<img>"},
        {"<img src=\"http://w.org/p.png\">", "<img src=\"http://w.org/p.png\">",
         "<img src=\"tg-remote:http://w.org/p.png\">"},
        {"<img src=\" https://w.org/p.png\">", "<img src=\"https://w.org/p.png\">",
         "<img src=\"tg-remote:https://w.org/p.png\">"},
        {"<img src=\"//w.org/p.png\">", "<img src=\"//w.org/p.png\">", "<img src=\"tg-remote://w.org/p.png\">"},
        {"<style>p{color:red}</style><p class=\"c\" style=\"color:red\">t</p>",
         "<style>p{color:red}</style><p class=\"c\" style=\"color:red\">t</p>", "<p style=\"color:red\">t</p>"},
        {"<p style=\"background:URL(x.png)\">t</p>", "<p style=\"background:URL(x.png)\">t</p>", "<p>t</p>"},
        {"<p style=\"content:'\\75rl'\">t</p>", "<p style=\"content:'\\75rl'\">t</p>", "<p>t</p>"},
        {"<blockquote type=\"cite\" cite=\"x\">q</blockquote>", "<blockquote type=\"cite\" cite=\"x\">q</blockquote>",
         "<blockquote type=\"cite\" cite=\"x\">q</blockquote>"},
        {"<font face=\"Arial\" color=\"red\">f</font><center>c</center>",
         "<font face=\"Arial\" color=\"red\">f</font><center>c</center>",
         "<font face=\"Arial\" color=\"red\">f</font><center>c</center>"},
        {"<custom-el>kept text</custom-el><iframe src=\"x\"></iframe>", "kept text", "kept text"},
        {"<!-- note --><b>b</b>", "<b>b</b>", "<b>b</b>"},
        {"<svg><a href=\"x\">svg text</a></svg><math><mi>m</mi></math>tail", "tail", "tail"},
        {"<img alt=\"a<b>&quot;\">", "<img alt=\"a&lt;b&gt;&quot;\">", "<img alt=\"a&lt;b&gt;&quot;\">"},
        {"<p>1 &lt; 2 &amp; 3</p>", "<p>1 &lt; 2 &amp; 3</p>", "<p>1 &lt; 2 &amp; 3</p>"},
        {"<td colspan=\"2\">c</td>", "c", "c"},
        {"<table><tr><td colspan=\"2\" onclick=\"x\">c</td></tr></table>",
         "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>",
         "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>"},
        {"<pre>\n\nindented</pre>", "<pre>\n\nindented</pre>", "<pre>\n\nindented</pre>"},
        {"<html><head><title>T</title></head><body><p>b</p></body></html>", "<p>b</p>", "<p>b</p>"},
        {"<style>a</style b>x</style>", "<style>a</style>x", "x"},
        {"<style>p{background:url(javascript:alert(1))}</style><p>t</p>", "<style></style><p>t</p>", "<p>t</p>"},
        {"<img src=\"pic.png\"><a href=\"page.html\">l</a>", "<img><a rel=\"noopener noreferrer\">l</a>",
         "<img><a rel=\"noopener noreferrer\">l</a>"},
        {"<img src=\"\\\\w.org\\p.png\">", "<img src=\"//w.org/p.png\">", "<img src=\"tg-remote://w.org/p.png\">"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_html(c.input, kNoPictures, false), c.display) << "display: " << c.input;
        EXPECT_EQ(sanitize_html(c.input, kNoPictures, true), c.quote) << "quote: " << c.input;
    }
}

TEST(SanitizeHtml, StyleTextCannotCloseItsElement) {
    // A parser never hands over "</style>" inside style text; the writer
    // still keeps an end-tag opener from appearing there.
    const std::string out = sanitize_html("<style>a::after{content:'</sty'}</style>", kNoPictures, false);
    // In CSS "\/" is just an escaped slash, so the string keeps its meaning while the HTML no
    // longer contains "</".
    EXPECT_EQ(out, "<style>a::after{content:'<\\/sty'}</style>");
}

TEST(HtmlAttributeFilter, Table) {
    // Keys are content identifiers without "cid:" or angle brackets. The scheme is matched in any
    // case but the identifier exactly, so "CID:logo@x" is found and "cid:LOGO@x" is not.
    const CidPictures pictures{{"logo@x", "data:image/png;base64,AAAA"}};
    struct Case {
        std::string attribute, value;
        bool quote;
        // The value to write, possibly changed; no value means the attribute is left out
        // altogether.
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"src", "cid:logo@x", false, "data:image/png;base64,AAAA"},
        {"src", " \tcid:logo@x ", false, "data:image/png;base64,AAAA"},
        {"src", "CID:logo@x", false, "data:image/png;base64,AAAA"},
        {"src", "cid:LOGO@x", false, std::nullopt},
        {"background", "cid:logo@x", true, "data:image/png;base64,AAAA"},
        {"src", "data:image/svg+xml,<svg/>", false, "data:image/svg+xml,<svg/>"},
        {"src", "data:application/pdf,x", false, std::nullopt},
        {"src", "https://x.org/a.png", false, "https://x.org/a.png"},
        {"src", "https://x.org/a.png", true, "tg-remote:https://x.org/a.png"},
        {"src", "h\nttp://x.org/a.png", true, "tg-remote:http://x.org/a.png"},
        {"src", "relative.png", true, std::nullopt},
        {"src", "relative.png", false, std::nullopt},
        {"src", "/abs/path.png", false, std::nullopt},
        {"src", "", false, std::nullopt},
        {"href", "page.html", false, std::nullopt},
        {"href", "#top", false, std::nullopt},
        // Web sources written as a browser reads them.
        {"src", "ht\ttp://x.org/a.png", false, "http://x.org/a.png"},
        {"src", "\\\\x.org\\a.png", false, "//x.org/a.png"},
        {"src", "/\\x.org/a.png", false, "//x.org/a.png"},
        {"src", "\\\\x.org/a.png", true, "tg-remote://x.org/a.png"},
        {"src", "HTTPS:\\\\x.org\\a.png?q=\\b", false, "https://x.org/a.png?q=\\b"},
        {"src", "https:x.org/a.png", false, "https://x.org/a.png"},
        {"background", "http:/x.org/a.png", true, "tg-remote:http://x.org/a.png"},
        {"href", "https:\\\\x.org\\page", false, "https://x.org/page"},
        {"href", " mailto:a@b.c\n", false, "mailto:a@b.c"},
        // Script text outside URL attributes is text, not a URL.
        {"face", "  JaVaScRiPt:alert(1)", false, "  JaVaScRiPt:alert(1)"},
        {"title", "javascript:alert(1)", true, "javascript:alert(1)"},
        // A style may not point url() at a script, however it is written.
        {"style", "background:url(javascript:alert(1))", false, std::nullopt},
        {"style", "background:URL( 'java\tscript:alert(1)')", false, std::nullopt},
        {"style", "background:url(\"\\6a avascript:alert(1)\")", false, std::nullopt},
        {"style", "background:url(vbscript:x)", true, std::nullopt},
        {"style", "background:url(https://x.org/a.png)", false, "background:url(https://x.org/a.png)"},
        {"style", "content:'javascript: a tutorial'", false, "content:'javascript: a tutorial'"},
        {"href", "data:x", false, std::nullopt},
        {"href", "mailto:a@b.c", true, "mailto:a@b.c"},
        {"class", "x", true, std::nullopt},
        {"class", "x", false, "x"},
        {"style", "COLOR:Red", true, "COLOR:Red"},
        {"style", "background-image:none", true, std::nullopt},
        {"style", "x:src(y)", true, std::nullopt},
        {"width", "10", true, "10"},
        {"title", "url", true, "url"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_attribute_filter(c.attribute, c.value, pictures, c.quote), c.expected)
            << c.attribute << "=" << c.value << (c.quote ? " (quote)" : "");
    }
}

TEST(RestoreRemoteSources, UndoesOnlyDoubleQuotedRewrites) {
    // Only the mark inside the attribute is removed; the same letters in the paragraph are the
    // writer's own text and must survive.
    EXPECT_EQ(restore_remote_sources("<img src=\"tg-remote:https://a/b.png\"><p>tg-remote:x</p>"),
              "<img src=\"https://a/b.png\"><p>tg-remote:x</p>");
    EXPECT_EQ(restore_remote_sources("<img src='tg-remote:x'>"), "<img src='tg-remote:x'>");
    // A round trip through the real sanitiser, which writes its attributes in double quotes, the
    // one form that the restoring step recognises. The leading space is gone for good, since
    // normalising happened before the mark was added.
    const std::string quoted = sanitize_html("<img src=\" http://w.org/p.png\">", kNoPictures, true);
    EXPECT_EQ(restore_remote_sources(quoted), "<img src=\"http://w.org/p.png\">");
}

// Ampersands must not be escaped again after the other characters have produced theirs, or "<"
// would end as "&amp;lt;". Unlike `escape_html_text`, this also escapes double quotes, so the
// result fits a double-quoted attribute; apostrophes stay, so it does not fit a single-quoted one.
TEST(EscapeHtml, EscapesEachCharacterOnce) {
    EXPECT_EQ(escape_html("a & \"b\""), "a &amp; &quot;b&quot;");
    EXPECT_EQ(escape_html("<'&amp;'>"), "&lt;'&amp;amp;'&gt;");
}

TEST(RemoteContent, Table) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"<img src=\"https://x/p.png\">", true},
        {"<img src=\"//x/p.png\">", true},
        {"<img src=\"data:image/png;base64,AA\">", false},
        {"<img src=\"cid.png\">", false},
        {"<a href=\"https://x/\">link</a>", false},
        {"<style>p{background:url(//x/p.png)}</style>", true},
        {"<p style=\"background:url(&quot;https://x/p.png&quot;)\">", true},
        {"<p style=\"background: URL( 'http://x/p.png')\">", true},
        {"<style>@import \"https://x/s.css\";</style>", true},
        {"<style>@import '//x/s.css';</style>", true},
        {"<style>@import url(x.css);</style>", false},
        {"<style>p{background:u\\72l(//x/p.png)}</style>", true},
        {"<style>p{background:\\75 \\72 \\6c(//x/p.png)}</style>", true},
        {"<style>@im\\port \"//x/s.css\";</style>", true},
        {"<style>@import/**/\"//x/s.css\";</style>", true},
        {"<p style=\"background-image:image-set(&quot;//x/a.png&quot; 1x)\">", true},
        {"<style>p{background:image-set('a.png' 1x, 'https://x/b.png' 2x)}</style>", true},
        {"<style>p{background:image-set('a.png' 1x)}</style>", false},
        {"<p>see https://example.com</p>", false},
        // As a URL parser reads them: tabs and line breaks dropped,
        // backslashes as slashes, "https:" enough on its own.
        {"<p style=\"background:url('ht\ttps://x/p.png')\">", true},
        {"<p style=\"background:url(&quot;\\\\x/p.png&quot;)\">", true},
        {"<style>p{background:url(https:x/p.png)}</style>", true},
        {"<style>p{background:url('\\\\\\\\x/p.png')}</style>", true},
        {"<style>p{background:url(\\68 ttp:\\/\\/x/p.png)}</style>", true},
        {"<img src=\"HTTP:x/p.png\">", true},
        {"<style>p{background:image-set('a.png' 1x, 'https:x/b.png' 2x)}</style>", true},
        {"<style>p{background:image-set('a.png' 1x)} q{content:'https://x/'}</style>", false},
        {"<p>src = //x</p>", true},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(has_remote_content(html), expected) << html;
}

TEST(RenderPlainText, LinksAndEscaping) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"see (https://e.org/a).", "see (<a href=\"https://e.org/a\">https://e.org/a</a>)."},
        {"1 < 2 & \"q\"", "1 &lt; 2 &amp; &quot;q&quot;"},
        {"http://a/?x=1&y=2 and https://b/", "<a href=\"http://a/?x=1&amp;y=2\">http://a/?x=1&amp;y=2</a> and "
                                            "<a href=\"https://b/\">https://b/</a>"},
        {"<https://c/>", "&lt;<a href=\"https://c/\">https://c/</a>&gt;"},
        {"line1\nhttps://d/x?!\nline3", "line1\n<a href=\"https://d/x\">https://d/x</a>?!\nline3"},
        {"https://e/\u00A0next", "<a href=\"https://e/\">https://e/</a>\u00A0next"},
        {"ftp://f/ not a link", "ftp://f/ not a link"},
    };
    for (const auto& [text, inner] : cases) {
        // The wrapper's pre-wrap style is what keeps line breaks visible, so newlines are passed
        // through without any <br>.
        EXPECT_EQ(render_plain_text(text), "<div style=\"white-space:pre-wrap\">" + inner + "</div>") << text;
    }
}

TEST(RenderMessage, HtmlBodyWithCidPictures) {
    const auto message = parse_message(test::read_eml("cid_picture.eml"));
    // Here and in the tests below, parsing may yield nothing, so this has to be a fatal check
    // before `message` is dereferenced.
    ASSERT_TRUE(message);
    const RenderedBody display = render_message(*message, false);
    EXPECT_NE(display.html.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    EXPECT_NE(display.html.find("<img>"), std::string::npos);  // the unknown cid lost its source
    EXPECT_EQ(display.html.find("script"), std::string::npos);
    EXPECT_NE(display.html.find("<style>p{color:red}</style>"), std::string::npos);
    // Pictures embedded as data: addresses load nothing from outside, so they do not count as
    // remote.
    EXPECT_FALSE(display.has_remote);
    // The embedded picture is part of the body and must not appear here a second time; just the
    // PDF is listed.
    ASSERT_EQ(display.attachments.size(), 1u);
    EXPECT_EQ(display.attachments[0], (Attachment{1, "report.pdf", "application/pdf", 9}));

    const RenderedBody quote = render_message(*message, true);
    EXPECT_EQ(quote.html.find("<style>"), std::string::npos);
    EXPECT_FALSE(quote.has_remote);
}

// A marked source no longer loads by itself, so the quoted form reports nothing remote although
// the address is still there behind "tg-remote:".
TEST(RenderMessage, RemotePicturesAreReportedInDisplayModeOnly) {
    const auto message = parse_message(test::read_eml("html_only.eml"));
    ASSERT_TRUE(message);
    const RenderedBody display = render_message(*message, false);
    EXPECT_TRUE(display.has_remote);
    EXPECT_NE(display.html.find("src=\"https://tracker.example.net/p.gif\""), std::string::npos);
    EXPECT_EQ(display.html.find("Order<"), std::string::npos);
    const RenderedBody quote = render_message(*message, true);
    EXPECT_FALSE(quote.has_remote);
    EXPECT_NE(quote.html.find("src=\"tg-remote:https://tracker.example.net/p.gif\""), std::string::npos);
}

TEST(RenderMessage, PlainTextOnlyIsWrapped) {
    const auto message = parse_message(test::read_eml("repeated_headers.eml"));
    ASSERT_TRUE(message);
    const RenderedBody r = render_message(*message, false);
    // The leading ">" of a quoted line must arrive as an entity, and the wrapper is the one from
    // `render_plain_text`.
    EXPECT_TRUE(r.html.starts_with("<div style=\"white-space:pre-wrap\">&gt; quoted line"));
    EXPECT_TRUE(r.attachments.empty());
}

// Builds a multipart/related message with an HTML part and a second part that the HTML can refer
// to as "cid:p1", written without the brackets of its Content-ID. `type` goes into the header
// unescaped, which lets a row add broken parameters. The blank lines end each header block and
// must stay.
std::string picture_message(const std::string& type, const std::string& html_src) {
    return "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
           "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"" + html_src + "\">\r\n"
           "--r\r\nContent-Type: " + type + "\r\nContent-ID: <p1>\r\n\r\nBYTES\r\n--r--\r\n";
}

// The type ends up inside a data: address in an attribute, so it has to have a plain image/name
// form. "image/x y" and "image/" do not and are left out. In the last row the parameter with the
// quote is cut off, leaving an ordinary png. Embedded or not, the part is never listed as an
// attachment.
TEST(RenderMessage, OnlyWellFormedPictureTypesAreEmbedded) {
    struct Case {
        std::string type;
        bool embedded;
        bool listed;
    };
    const std::vector<Case> cases{
        {"image/png", true, false},
        {"IMAGE/GIF", true, false},
        {"image/svg+xml", true, false},
        {"image/x y", false, false},
        {"image/", false, false},
        {"application/pdf", false, false},
        {"image/png;x\"onerror=\"alert(1)", true, false},
    };
    for (const auto& c : cases) {
        const auto message = parse_message(picture_message(c.type, "cid:p1"));
        ASSERT_TRUE(message) << c.type;
        const RenderedBody r = render_message(*message, false);
        EXPECT_EQ(r.html.find("data:") != std::string::npos, c.embedded) << c.type << ": " << r.html;
        EXPECT_EQ(!r.attachments.empty(), c.listed) << c.type;
        // With only img and src allowed, an onerror attribute that broke out of the type would be
        // reported here.
        EXPECT_TRUE(test::unsafe_parts(r.html, {"img"}, {"src"}).empty()) << r.html;
    }
}

// Mutation attacks rely on markup that changes its structure when it is written out and parsed
// again. Each sample is therefore checked twice: the output holds only allowed elements and
// attributes, and in display mode a second pass must return exactly the same text.
TEST(SanitizeHtml, MutationXssCorpusStaysInert) {
    const auto corpus = test::read_mxss_corpus();
    // Without this, a corpus that was empty or cut short would let the loop pass having tested
    // next to nothing.
    ASSERT_GT(corpus.size(), 40u);
    const auto tags = test::mail_allowed_tags();
    const auto attributes = test::mail_allowed_attributes();
    for (const std::string& vector : corpus) {
        for (bool quote : {false, true}) {
            const std::string once = sanitize_html(vector, kNoPictures, quote);
            EXPECT_EQ(test::unsafe_parts(once, tags, attributes), std::vector<std::string>{})
                << vector << "\n=> " << once;
            // What a browser re-parses is what the sanitiser already made of
            // it (quote mode's pseudo-URLs are not meant to pass twice).
            if (!quote) {
                EXPECT_EQ(sanitize_html(once, kNoPictures, quote), once) << vector;
            }
        }
    }
}

// Blocks and <br> turn into single newlines with none left at the end, so two paragraphs give
// "Hello World\nTwo". Entities are decoded, and spaces inside <pre> are kept. Text in head, style,
// script and svg is skipped.
TEST(HtmlToPlainText, Table) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<p>Hello <b>World</b></p><p>Two</p>", "Hello World\nTwo"},
        {"a<br>b", "a\nb"},
        {"<style>p{}</style><script>x</script>text", "text"},
        {"<head><title>T</title></head>body", "body"},
        {"<pre>  keep\n  this</pre>", "  keep\n  this"},
        {"x &amp; y &lt;z&gt;", "x & y <z>"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"<svg><text>no</text></svg>yes", "yes"},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(html_to_plain_text(html), text) << html;
}

// A walk that recursed once per element could exhaust the stack at 20000 levels. The output may
// keep at most 256 nested divs, yet the innermost text has to survive the cut, both here and in
// the plain text conversion.
TEST(SanitizeHtml, DeepNestingIsBoundedAndKeepsText) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<div>";
    html += "deep";
    for (int i = 0; i < 20000; ++i) html += "</div>";
    const std::string out = sanitize_html(html, kNoPictures, false);
    EXPECT_NE(out.find("deep"), std::string::npos);
    std::size_t opens = 0;
    for (std::size_t p = out.find("<div>"); p != std::string::npos; p = out.find("<div>", p + 1)) ++opens;
    EXPECT_LE(opens, 256u);
    EXPECT_EQ(html_to_plain_text(html), "deep");
}

}  // namespace
}  // namespace tw::content
