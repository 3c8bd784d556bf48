#include "content/extract/attachment_text.h"

#include <gtest/gtest.h>

#include "document_fixtures.h"

namespace tw::content {
namespace {

using test::make_pdf;
using test::make_zip;

const std::string kDocxMime = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

std::string docx() {
    return make_zip({{"[Content_Types].xml", "<Types><Default Extension=\"xml\"/></Types>"},
                     {"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>Quarterly &amp; yearly</w:t></w:r>"
                                           "</w:p><w:p><w:t>results</w:t></w:p></w:body></w:document>"},
                     {"word/header1.xml", "<w:hdr><w:t>Confidential</w:t></w:hdr>"},
                     {"word/styles.xml", "<w:styles><w:t>NotText</w:t></w:styles>"}});
}

struct Case {
    std::string label;
    std::string name;
    std::string mime;
    std::string data;
    std::optional<std::string> expected;
};

TEST(ExtractAttachmentText, Table) {
    const std::string pdf = make_pdf({"Hello PDF world", "Second page"});
    const std::vector<Case> cases{
        {"pdf by extension", "report.PDF", "application/octet-stream", pdf, "Hello PDF world Second page"},
        {"name that is only the extension", "pdf", "", pdf, "Hello PDF world Second page"},
        {"pdf by type", "scan", "application/pdf", pdf, "Hello PDF world Second page"},
        {"not really a pdf", "report.pdf", "application/pdf", "plain words", std::nullopt},
        {"docx", "letter.docx", kDocxMime, docx(), "Quarterly & yearly results Confidential"},
        {"xlsx shared strings only", "book.xlsx", "",
         make_zip({{"xl/worksheets/sheet1.xml", "<sheetData><c><v>42</v></c></sheetData>"},
                   {"xl/sharedStrings.xml", "<sst><si><t>Revenue</t></si><si><t>Costs</t></si></sst>"}}),
         "Revenue Costs"},
        {"pptx slides", "deck.pptx", "",
         make_zip({{"ppt/slides/slide1.xml", "<p:sld><a:t>First slide</a:t></p:sld>"},
                   {"ppt/slideLayouts/slideLayout1.xml", "<a:t>Layout</a:t>"},
                   {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
                   {"ppt/slides/slide2.xml", "<p:sld><a:t>Second slide</a:t></p:sld>"}}),
         "First slide Second slide"},
        {"odt", "notes.odt", "", make_zip({{"content.xml", "<office:text><text:p>Open text</text:p></office:text>"},
                                          {"meta.xml", "<meta>ignored</meta>"}}),
         "Open text"},
        {"ods", "sheet.ODS", "", make_zip({{"content.xml", "<t>cell</t>"}}), "cell"},
        {"archive without a matching entry", "empty.docx", "", make_zip({{"other.xml", "<a>x</a>"}}), std::nullopt},
        {"matching entry of white space only", "blank.odt", "", make_zip({{"content.xml", "<a> </a>\t"}}),
         std::nullopt},
        {"damaged archive", "broken.docx", "", "PK\x03\x04 not really", std::nullopt},
        {"entry with invalid UTF-8 is passed over", "mixed.pptx", "",
         make_zip({{"ppt/slides/slide1.xml", "<a:t>bad \xff byte</a:t>"},
                   {"ppt/slides/slide2.xml", "<a:t>good</a:t>"}}),
         "good"},
        {"text by extension", "notes.TXT", "application/octet-stream", "one\ttwo\n\n  three  ", "one two three"},
        {"text by type", "data.bin", "text/plain", "plain words", "plain words"},
        {"yaml", "c.yaml", "", "key: value", "key: value"},
        {"invalid UTF-8 text", "a.txt", "", "caf\xe9", "caf\uFFFD"},
        {"markup", "page.html", "", "<p>a &amp; b</p>", "a & b"},
        {"xml", "data.xml", "", "<r><v>&lt;tag&gt;</v></r>", "<tag>"},
        {"picture", "scan.tiff", "image/tiff", "II*\0", std::nullopt},
        {"unknown", "blob", "application/octet-stream", "x", std::nullopt},
        {"empty text file", "empty.txt", "text/plain", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_attachment_text(c.name, c.mime, c.data), c.expected) << c.label;
    }
}

TEST(HtmlToText, Table) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<p>a &amp; b</p>", " a & b "},
        {"&amp;lt;", "<"},
        {"&nbsp;&#65;", "&nbsp;&#65;"},
        {"a<b", "a "},
        {"x>y", "xy"},
        {"&quot;&apos;", "\"'"},
    };
    for (const auto& [markup, text] : cases) EXPECT_EQ(html_to_text(markup), text) << markup;
}

TEST(ExtractAttachmentText, LongTextEndsAtAWholeWordWithinTheLimit) {
    std::string text;
    while (text.size() < 2'000'000) text += "word" + std::to_string(text.size() % 997) + " ";
    const auto out = extract_attachment_text("big.txt", "text/plain", text);
    ASSERT_TRUE(out);
    EXPECT_LE(out->size(), 1'500'000u);
    EXPECT_GT(out->size(), 1'499'000u);
    EXPECT_NE(out->back(), ' ');
    const std::string last_word = out->substr(out->rfind(' ') + 1);
    EXPECT_NE(text.find(" " + last_word + " "), std::string::npos);
}

TEST(ExtractAttachmentText, ArchiveEntryIsReadOnlyUpToItsLimit) {
    // 25 MB of one repeated word compresses to little but inflates past the
    // per-entry limit, which cuts it (mid-word at worst) instead of refusing.
    std::string huge;
    huge.reserve(25'000'000);
    while (huge.size() < 25'000'000) huge += "lorem ";
    const auto out = extract_attachment_text("big.odt", "", make_zip({{"content.xml", huge}}));
    ASSERT_TRUE(out);
    EXPECT_LE(out->size(), 1'500'000u);
}

TEST(PdfText, AnExtractorKilledMidWayYieldsNoText) {
    std::vector<std::string> pages(400, "page text");
    const std::string pdf = make_pdf(pages);
    ConfinementLimits none_left;
    none_left.time_out = std::chrono::milliseconds(1);
    EXPECT_EQ(pdf_text(pdf, none_left), std::nullopt);
    // The same document read with room to finish gives its text.
    const auto text = pdf_text(pdf);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("page text"), std::string::npos);
}

}  // namespace
}  // namespace tw::content
