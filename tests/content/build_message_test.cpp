// Outgoing messages built from drafts: header order, MIME layout, pasted
// pictures turned into inline parts, attachments read through the caller's
// reader, and the Bcc-free form that is sent.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "base/error.h"
#include "content/attachments.h"
#include "content/compose/build_message.h"
#include "content/message_headers.h"
#include "content/mime_message.h"
#include "mime_outline.h"

namespace {

using namespace tw::content;
using tw::records::Account;
using tw::records::AttachIn;
using tw::records::DraftInput;

// A 1x1 PNG.
const std::string png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

Account account(const std::string& email = "me@example.test", const std::string& name = "Me Myself") {
    Account a;
    a.id = 1;
    a.email = email;
    a.display_name = name;
    return a;
}

// The files a draft may attach, by path; any other path cannot be read.
AttachmentReader files(std::map<std::string, std::string> contents = {}) {
    return [contents = std::move(contents)](const std::string& path) {
        const auto it = contents.find(path);
        if (it == contents.end()) throw tw::Error("No such file or directory");
        return it->second;
    };
}

BuiltMessage build(const Account& account, const DraftInput& draft) { return build_message(account, draft, files()); }

MimeMessage parsed(const std::string& raw) {
    auto message = parse_message(raw);
    if (!message) throw std::runtime_error("built message does not parse");
    return std::move(*message);
}

void expect_wire_safe(const std::string& raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(raw[i]), 0x80) << "8-bit byte at " << i;
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find("\r\n", start);
        ASSERT_LE((end == std::string::npos ? raw.size() : end) - start, 998u);
        if (end == std::string::npos) break;
        start = end + 2;
    }
}

TEST(BuildMessage, ReplyWithPictureTwoAttachmentsAndBcc) {
    const auto read = files({{"/staging/0/report.PDF", "%PDF-1 bytes"}, {"/home/me/notes.txt", "plain notes\n"}});
    DraftInput draft;
    draft.to = "Ann Example <ann@example.test>, bob@example.test";
    draft.cc = "carol@example.test";
    draft.bcc = "Hidden One <hidden@example.test>; ann@example.test";
    draft.subject = "Re: Plans für morgen";
    draft.html = "<p>See <img src=\"data:image/png;base64," + png_base64 + "\"> and "
                 "<img src=\"tg-remote:https://pics.example.test/a.png\"></p>";
    draft.attachments = {{"/staging/0/report.PDF", "report.PDF", 12}, {"/home/me/notes.txt", "notes.txt", 0}};
    draft.in_reply_to = "orig@example.test";
    draft.references = "<root@example.test> orig@example.test";

    const BuiltMessage built = build_message(account(), draft, read);

    EXPECT_EQ(built.from, "me@example.test");
    EXPECT_EQ(built.recipients, (std::vector<std::string>{"ann@example.test", "bob@example.test",
                                                          "carol@example.test", "hidden@example.test",
                                                          "ann@example.test"}));
    ASSERT_TRUE(built.raw_without_bcc.has_value());
    const std::vector<std::string> sent_order = {"From", "Subject", "Message-Id", "Date", "X-Mailer", "To",
                                                 "Cc", "In-Reply-To", "References", "MIME-Version", "Content-Type"};
    std::vector<std::string> stored_order = sent_order;
    stored_order.insert(stored_order.begin() + 7, "Bcc");
    EXPECT_EQ(tw::test::header_names(built.raw), stored_order);
    EXPECT_EQ(tw::test::header_names(*built.raw_without_bcc), sent_order);
    EXPECT_EQ(built.raw_without_bcc->find("hidden@example.test"), std::string::npos);
    EXPECT_EQ(tw::test::header_value(built.raw, "Bcc"), "Hidden One <hidden@example.test>, ann@example.test");
    for (const char* name : {"Message-Id", "Date", "From", "Subject"})
        EXPECT_EQ(tw::test::header_value(built.raw, name), tw::test::header_value(*built.raw_without_bcc, name));
    EXPECT_EQ(tw::test::header_value(built.raw, "X-Mailer"), "Tanglewick");
    EXPECT_EQ(tw::test::header_value(built.raw, "In-Reply-To"), "<orig@example.test>");
    EXPECT_EQ(tw::test::header_value(built.raw, "References"), "<root@example.test> <orig@example.test>");
    EXPECT_TRUE(std::regex_match(tw::test::header_value(built.raw, "Message-Id"),
                                 std::regex("<[0-9a-f]{32}@example\\.test>")));

    for (const std::string* raw : {&built.raw, &*built.raw_without_bcc}) {
        expect_wire_safe(*raw);
        const MimeMessage message = parsed(*raw);
        EXPECT_EQ(tw::test::mime_outline(message),
                  "multipart/mixed[multipart/alternative[text/plain,text/html],image/png(inline,base64),"
                  "application/pdf(attachment,report.PDF,base64),text/plain(attachment,notes.txt,base64)]");
        EXPECT_EQ(header_subject(message), "Re: Plans für morgen");
        const auto attachments = message.attachments();
        ASSERT_EQ(attachments.size(), 3u);
        EXPECT_EQ(attachment_at(message, 1)->data, "%PDF-1 bytes");
        EXPECT_EQ(attachment_at(message, 2)->data, "plain notes\n");
        const std::string cid = g_mime_object_get_content_id(attachments[0]);
        EXPECT_TRUE(std::regex_match(cid, std::regex("img1\\.[0-9a-f]{12}@tanglewick"))) << cid;
        const auto html = g_mime_text_part_get_text(GMIME_TEXT_PART(message.html_bodies().at(0)));
        const std::string body(html);
        g_free(html);
        EXPECT_NE(body.find("<img src=\"cid:" + cid + "\">"), std::string::npos) << body;
        EXPECT_NE(body.find("src=\"https://pics.example.test/a.png\""), std::string::npos) << body;
        EXPECT_TRUE(body.starts_with("<html><body><p>See ")) << body;
    }
}

struct PictureCase {
    std::string name;
    std::string html;
    std::vector<std::string> expected_srcs;  // "cid:1" stands for the n-th picture's Content-ID
    std::string outline;
};

TEST(BuildMessage, PastedPicturesBecomeInlineParts) {
    const std::string alt = "multipart/alternative[text/plain,text/html]";
    const std::vector<PictureCase> cases = {
        {"no picture", "<p>Hello</p>", {}, alt},
        {"one picture", "<img src=\"data:image/png;base64," + png_base64 + "\">", {"cid:1"},
         "multipart/mixed[" + alt + ",image/png(inline,base64)]"},
        {"bad one between two good ones",
         "<img src=\"data:image/png;base64," + png_base64 + "\"><img src=\"data:image/gif;base64,@@@\">"
         "<img src=\"data:image/svg+xml;base64,PHN2Zy8+\">",
         {"cid:1", "data:image/gif;base64,@@@", "cid:2"},
         "multipart/mixed[" + alt + ",image/png(inline,base64),image/svg+xml(inline,base64)]"},
        {"base64 broken over lines", "<img src=\"data:image/png;base64,iVBO Rw0K\r\n  Ggo=\">", {"cid:1"},
         "multipart/mixed[" + alt + ",image/png(inline,base64)]"},
        {"not an image", "<img src=\"data:text/html;base64,PGI+\">", {"data:text/html;base64,PGI+"}, alt},
        {"outside an img tag", "<div src=\"data:image/png;base64,iVBORw0KGgo=\"></div>", {"cid:1"},
         "multipart/mixed[" + alt + ",image/png(inline,base64)]"},
        {"padding missing", "<img src=\"data:image/png;base64,iVBORw0KGgo\">",
         {"data:image/png;base64,iVBORw0KGgo"}, alt},
    };
    const std::regex src_attr("src=\"([^\"]*)\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InlinePicture> pictures;
        const std::string html = inline_data_images(c.html, "0123456789ab", pictures);
        std::vector<std::string> srcs;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), src_attr); it != std::sregex_iterator(); ++it)
            srcs.push_back((*it)[1]);
        std::vector<std::string> expected;
        for (const std::string& s : c.expected_srcs)
            expected.push_back(s.starts_with("cid:") && s.size() == 5 ? "cid:img" + s.substr(4) + ".0123456789ab@tanglewick" : s);
        EXPECT_EQ(srcs, expected) << html;

        DraftInput draft;
        draft.to = "ann@example.test";
        draft.html = c.html;
        const BuiltMessage built = build(account(), draft);
        EXPECT_EQ(tw::test::mime_outline(parsed(built.raw)), c.outline);
        EXPECT_FALSE(built.raw_without_bcc.has_value());
        EXPECT_EQ(tw::test::header_value(built.raw, "Bcc"), "<absent>");
    }
    std::vector<InlinePicture> pictures;
    inline_data_images("<img src=\"data:image/png;base64,iVBO Rw0K\nGgo=\">", "0123456789ab", pictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].data, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(pictures[0].mime, "image/png");
}

struct HeaderCase {
    std::string name;
    std::string email;
    std::string display_name;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
    std::string from;
    std::string message_id_suffix;
    std::string in_reply_to_header;
    std::string references_header;
};

TEST(BuildMessage, WritesSenderAndThreadingHeaders) {
    const std::vector<HeaderCase> cases = {
        {"plain", "me@example.test", "Me", std::nullopt, std::nullopt, "Me <me@example.test>", "@example.test>",
         "<absent>", "<absent>"},
        {"name of spaces", "me@example.test", "   ", std::nullopt, std::nullopt, "me@example.test",
         "@example.test>", "<absent>", "<absent>"},
        // The writer passes the name on untouched; its standard quoting
        // trims what surrounds it.
        {"name with spaces around", "me@example.test", " Me ", std::nullopt, std::nullopt,
         "Me <me@example.test>", "@example.test>", "<absent>", "<absent>"},
        // Such a sender is refused when sending; only the identifier's
        // domain is of interest here.
        {"two at signs", "odd@name@example.test", "", std::nullopt, std::nullopt, "",
         "@example.test>", "<absent>", "<absent>"},
        {"no at sign", "localonly", "", std::nullopt, std::nullopt, "localonly", "@localonly>", "<absent>",
         "<absent>"},
        {"bare reply id with spaces", "me@example.test", "", "  abc@x  ", std::nullopt, "me@example.test",
         "@example.test>", "<abc@x>", "<absent>"},
        {"references over two lines", "me@example.test", "", std::nullopt, "<one@x>\r\n two@x",
         "me@example.test", "@example.test>", "<absent>", "<one@x> <two@x>"},
        {"white space only", "me@example.test", "", " \t ", "\r\n ", "me@example.test", "@example.test>",
         "<absent>", "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraftInput draft;
        draft.to = "ann@example.test";
        draft.in_reply_to = c.in_reply_to;
        draft.references = c.references;
        const BuiltMessage built = build(account(c.email, c.display_name), draft);
        if (!c.from.empty()) {
            EXPECT_EQ(tw::test::header_value(built.raw, "From"), c.from);
        }
        EXPECT_TRUE(tw::test::header_value(built.raw, "Message-Id").ends_with(c.message_id_suffix))
            << tw::test::header_value(built.raw, "Message-Id");
        EXPECT_EQ(tw::test::header_value(built.raw, "In-Reply-To"), c.in_reply_to_header);
        EXPECT_EQ(tw::test::header_value(built.raw, "References"), c.references_header);
        EXPECT_EQ(tw::test::header_value(built.raw, "Subject"), "");
        EXPECT_EQ(built.from, c.email);
    }
}

TEST(BuildMessage, SubjectLineBreaksCannotAddHeaders) {
    DraftInput draft;
    draft.to = "ann@example.test";
    draft.subject = "Hello\r\nBcc: spy@example.test";
    const BuiltMessage built = build(account(), draft);
    EXPECT_EQ(tw::test::header_value(built.raw, "Bcc"), "<absent>");
    EXPECT_EQ(header_subject(parsed(built.raw)), "Hello\r\nBcc: spy@example.test");
}

TEST(BuildMessage, AttachmentsKeepNamesAndGetTypesFromThem) {
    DraftInput draft;
    draft.to = "ann@example.test";
    draft.attachments = {{"x", "Holiday.JPG", 99}, {"x", "Minutes.Pdf", 0}, {"x", "no-extension", 0}};
    const MimeMessage message = parsed(build_message(account(), draft, files({{"x", "bytes"}})).raw);
    EXPECT_EQ(tw::test::mime_outline(message),
              "multipart/mixed[multipart/alternative[text/plain,text/html],image/jpeg(attachment,Holiday.JPG,base64),"
              "application/pdf(attachment,Minutes.Pdf,base64),"
              "application/octet-stream(attachment,no-extension,base64)]");
}

TEST(BuildMessage, UnreadableAttachmentStopsTheBuild) {
    // A file the reader refuses, and one that is gone.
    const AttachmentReader read = [](const std::string& path) -> std::string {
        if (path == "/staging/a.txt") throw tw::Error("not a Tanglewick encrypted file");
        return files()(path);
    };
    const std::vector<AttachIn> cases = {{"/staging/a.txt", "a.txt", 6}, {"/home/me/missing.pdf", "missing.pdf", 1}};
    for (const AttachIn& attachment : cases) {
        DraftInput draft;
        draft.to = "ann@example.test";
        draft.attachments = {attachment};
        try {
            build_message(account(), draft, read);
            ADD_FAILURE() << attachment.name << " was built";
        } catch (const tw::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Could not read the attachment " + attachment.name);
            EXPECT_FALSE(e.cause().empty());
        }
    }
}

}  // namespace
