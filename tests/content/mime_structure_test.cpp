#include <gtest/gtest.h>

#include "content/mime_message.h"
#include "content/mime_part.h"

namespace tw::content {
namespace {

// Builders for small MIME trees whose leaf parts each hold one word, so that
// the three part lists can be compared as lists of words.
std::string leaf(const std::string& type, const std::string& word, const std::string& extra = "") {
    return "Content-Type: " + type + "\r\n" + extra + "\r\n" + word + "\r\n";
}

std::string multipart(const std::string& subtype, const std::vector<std::string>& parts) {
    static int counter = 0;
    const std::string boundary = "b" + std::to_string(++counter);
    std::string out = "Content-Type: multipart/" + subtype + "; boundary=" + boundary + "\r\n\r\n";
    for (const auto& p : parts) out += "--" + boundary + "\r\n" + p;
    return out + "--" + boundary + "--\r\n";
}

std::vector<std::string> words(const std::vector<GMimeObject*>& parts) {
    std::vector<std::string> out;
    for (GMimeObject* part : parts) {
        std::string content = part_decoded_content(part);
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
        out.push_back(content);
    }
    return out;
}

using Words = std::vector<std::string>;

struct Case {
    std::string label;
    std::string body;
    Words text, html, attachments;
};

TEST(MimeStructure, PartListsTable) {
    const std::string plain = "text/plain";
    const std::string html = "text/html";
    const std::string named = "Content-Disposition: inline; filename=n.txt\r\n";
    const std::string attached = "Content-Disposition: attachment\r\n";
    const std::vector<Case> cases{
        {"single plain part", leaf(plain, "A"), {"A"}, {"A"}, {}},
        {"single html part", leaf(html, "H"), {"H"}, {"H"}, {}},
        {"single picture", leaf("image/png", "P"), {}, {}, {"P"}},
        {"alternative", multipart("alternative", {leaf(plain, "A"), leaf(html, "H")}), {"A"}, {"H"}, {}},
        {"alternative with only plain", multipart("alternative", {leaf(plain, "A")}), {"A"}, {"A"}, {}},
        {"alternative with only html", multipart("alternative", {leaf(html, "H")}), {"H"}, {"H"}, {}},
        {"mixed bodies and attachments",
         multipart("mixed", {leaf(plain, "A"), leaf("image/png", "P"), leaf("application/pdf", "D", attached)}),
         {"A"}, {"A"}, {"P", "D"}},
        {"named text after the first is an attachment",
         multipart("mixed", {leaf(plain, "A"), leaf(plain, "N", named), leaf(plain, "B")}), {"A", "B"}, {"A", "B"},
         {"N"}},
        {"text marked as attachment", multipart("mixed", {leaf(plain, "X", attached), leaf(plain, "A")}), {"A"},
         {"A"}, {"X"}},
        {"related keeps only its first part as body",
         multipart("related", {leaf(html, "H"), leaf(plain, "R"), leaf("image/gif", "G")}), {"H"}, {"H"},
         {"R", "G"}},
        {"alternative of plain and related html",
         multipart("alternative", {leaf(plain, "A"), multipart("related", {leaf(html, "H"), leaf("image/png", "P")})}),
         {"A"}, {"H"}, {"P"}},
        {"mixed of alternative and attachment",
         multipart("mixed", {multipart("alternative", {leaf(plain, "A"), leaf(html, "H")}),
                             leaf("application/zip", "Z", attached)}),
         {"A"}, {"H"}, {"Z"}},
        {"attached message", multipart("mixed", {leaf(plain, "A"), leaf("message/rfc822", "Subject: s\r\n\r\nM")}),
         {"A"}, {"A"}, {"Subject: s\n\nM"}},
        {"calendar text is an attachment", multipart("mixed", {leaf(plain, "A"), leaf("text/calendar", "C")}),
         {"A"}, {"A"}, {"C"}},
        {"text without a subtype is plain text", leaf("text; charset=utf-8", "T"), {"T"}, {"T"}, {}},
        {"text without a subtype inside mixed",
         multipart("mixed", {leaf("TEXT", "T"), leaf("text/; format=flowed", "U")}), {"T", "U"}, {"T", "U"}, {}},
        {"another type without a subtype stays an attachment",
         multipart("mixed", {leaf(plain, "A"), leaf("image; name=p.png", "P")}), {"A"}, {"A"}, {"P"}},
    };
    for (const auto& c : cases) {
        const auto message = parse_message("From: a@b.c\r\nMIME-Version: 1.0\r\n" + c.body);
        ASSERT_TRUE(message) << c.label;
        EXPECT_EQ(words(message->text_bodies()), c.text) << c.label;
        EXPECT_EQ(words(message->html_bodies()), c.html) << c.label;
        EXPECT_EQ(words(message->attachments()), c.attachments) << c.label;
    }
}

TEST(MimeStructure, TextWithoutASubtypeKeepsItsCharset) {
    const auto message = parse_message(
        "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: text; charset=iso-8859-1\r\n\r\ncaf\xE9\r\n");
    ASSERT_TRUE(message);
    ASSERT_EQ(message->text_bodies().size(), 1u);
    EXPECT_EQ(part_text(message->text_bodies()[0]), "caf\u00E9\r\n");
    EXPECT_EQ(part_mime_type(message->text_bodies()[0]), "text/plain");
    EXPECT_TRUE(message->attachments().empty());
}

}  // namespace
}  // namespace tw::content
