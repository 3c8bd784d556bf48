#include "content/message_fields.h"

#include <gtest/gtest.h>

#include "content/attachments.h"
#include "content/message_headers.h"
#include "content/mime_message.h"
#include "eml_fixture.h"

namespace tw::content {
namespace {

constexpr std::int64_t kFallback = 1'700'000'000;

struct FixtureCase {
    std::string file;
    ParsedMessage expected;
};

ParsedMessage fields(std::string subject, std::string from_name, std::string from_addr, std::string to,
                     std::string cc, std::string preview, std::string body, std::string names,
                     std::optional<std::string> mid, std::optional<std::string> irt,
                     std::optional<std::string> refs, std::int64_t date, bool has_attach) {
    return ParsedMessage{std::move(subject), std::move(from_name), std::move(from_addr), std::move(to),
                         std::move(cc),      std::move(preview),   std::move(body),      std::move(names),
                         std::move(mid),     std::move(irt),       std::move(refs),      date,
                         has_attach};
}

void expect_same(const ParsedMessage& got, const ParsedMessage& want, const std::string& file) {
    SCOPED_TRACE(file);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.from_name, want.from_name);
    EXPECT_EQ(got.from_addr, want.from_addr);
    EXPECT_EQ(got.to_text, want.to_text);
    EXPECT_EQ(got.cc_text, want.cc_text);
    EXPECT_EQ(got.preview, want.preview);
    EXPECT_EQ(got.body, want.body);
    EXPECT_EQ(got.attachment_names, want.attachment_names);
    EXPECT_EQ(got.message_id, want.message_id);
    EXPECT_EQ(got.in_reply_to, want.in_reply_to);
    EXPECT_EQ(got.refs, want.refs);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.has_attach, want.has_attach);
}

TEST(ParseMessageFields, FixtureTable) {
    const std::vector<FixtureCase> cases{
        {"repeated_headers.eml",
         fields("Second subject", "Alice Example", "alice@example.org",
                "Bob <bob@example.org>, carol@example.org", "\"Doe, Jane\" <jane@example.org>",
                "Hello Bob, the meeting is moved.",
                "> quoted line that never reaches the preview\r\n\r\nHello Bob,\r\n   the   meeting is moved.\r\n",
                "",
                "m1@example.org", "parent@example.org", "root@example.org parent@example.org", 1715675400,
                false)},
        {"encoded_names.eml",
         fields("Gr\u00FC\u00DFe aus M\u00FCnchen", "J\u00FCrgen M\u00FCller", "juergen@example.de",
                "Fran\u00E7ois <francois@example.fr>", "", "Sch\u00F6ne Gr\u00FC\u00DFe",
                "Sch\u00F6ne Gr\u00FC\u00DFe", "\u20AC rates.pdf caf\u00E9.txt attachment-3.octet-stream",
                "enc@example.de", std::nullopt, std::nullopt, 1704085200, true)},
        {"generated_names.eml",
         fields("generated names", "sender@example.org", "sender@example.org", "a@example.org, b@example.org", "",
                "body", "body", "attachment-1.octet-stream attachment-2.png message-3.eml", std::nullopt,
                std::nullopt, std::nullopt, kFallback, true)},
        {"cid_picture.eml",
         fields("With a picture", "News", "news@example.com", "you@example.com", "",
                "Plain version https://example.com/a.", "Plain version https://example.com/a.", "report.pdf",
                std::nullopt, std::nullopt, std::nullopt, 1715760000, true)},
        {"html_only.eml",
         fields("Your order", "Shop", "shop@example.net", "you@example.com", "",
                "Thank you for your order. It ships soon.", "Thank you for your order.\nIt ships soon.", "",
                std::nullopt, std::nullopt, std::nullopt, 1715947200, false)},
        {"broken_charset.eml",
         fields("broken \u00E9t\u00E9", "someone@example.org", "someone@example.org", "you@example.com", "",
                "caf\u00E9 cr\u00E8me dash\u2013here bad \uFFFD\uFFFD utf-8",
                "caf\u00E9 cr\u00E8me\ndash\u2013here\nbad \uFFFD\uFFFD utf-8", "", std::nullopt, std::nullopt,
                std::nullopt, kFallback, false)},
    };
    for (const auto& c : cases) expect_same(parse_message_fields(test::read_eml(c.file), kFallback), c.expected, c.file);
}

TEST(ParseMessageFields, UnparseableBytesGiveTheUnreadableForm) {
    for (const std::string& raw : {test::read_eml("garbage.eml"), std::string()}) {
        const ParsedMessage m = parse_message_fields(raw, kFallback);
        EXPECT_EQ(m.subject, "(unreadable message)");
        EXPECT_EQ(m.date, kFallback);
        EXPECT_FALSE(m.has_attach);
        EXPECT_TRUE(m.from_name.empty() && m.preview.empty() && m.attachment_names.empty());
        EXPECT_FALSE(m.message_id || m.in_reply_to || m.refs);
        EXPECT_FALSE(parse_message(raw).has_value());
    }
    const ParsedMessage garbage = parse_message_fields(test::read_eml("garbage.eml"), kFallback);
    // Every byte of the first run is there, invalid ones as U+FFFD.
    EXPECT_EQ(garbage.body.substr(0, 4), std::string("\0\1\2\3", 4));
    EXPECT_NE(garbage.body.find("\uFFFD"), std::string::npos);
}

TEST(ParseMessageFields, UnreadableBodyKeepsTheFirst200000Characters) {
    // Starts like no message at all, so the parser refuses it.
    std::string raw(1, '\0');
    raw += "\xFF";
    std::string long_tail;
    for (int i = 0; i < 250'000; ++i) long_tail += "\u00E9";
    raw += long_tail;
    const ParsedMessage m = parse_message_fields(raw, kFallback);
    // A parser that took these bytes would leave this case untested: then
    // the input needs to change, not the test to pass quietly.
    ASSERT_EQ(m.subject, "(unreadable message)") << "the parser accepted the bytes";
    EXPECT_EQ(m.body.size(), 1u + 3u + 199'998u * 2u);
}

std::string message_with(const std::string& headers, const std::string& body) {
    return headers + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

TEST(ParseMessageFields, DatesAndTheirZones) {
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n", kFallback},
        {"Date: Thu, 01 Jan 1970 00:00:01 +0000\r\n", 1},
        {"Date: Mon, 01 Jan 2024 00:00:00 -0500\r\n", 1704067200 + 5 * 3600},
        {"Date: Mon, 01 Jan 2024 05:30:00 +0530\r\n", 1704067200},
        {"Date: Wed, 31 Dec 1969 23:00:00 +0000\r\n", kFallback},
        {"Date: yesterday\r\n", kFallback},
        {"", kFallback},
        {"Date: Mon, 01 Jan 2024 00:00:00 +0000\r\nDate: Tue, 02 Jan 2024 00:00:00 +0000\r\n", 1704153600},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(parse_message_fields(message_with("From: a@b.c\r\n" + header, "x"), kFallback).date, expected)
            << header;
    }
}

TEST(ParseMessageFields, FromNameFallsBackToTheAddress) {
    const auto named = parse_message_fields(message_with("From: Ann <ann@x.org>, Bo <bo@x.org>\r\n", ""), 0);
    EXPECT_EQ(named.from_name, "Ann");
    EXPECT_EQ(named.from_addr, "ann@x.org");
    const auto bare = parse_message_fields(message_with("From: ann@x.org\r\n", ""), 0);
    EXPECT_EQ(bare.from_name, "ann@x.org");
    const auto none = parse_message_fields(message_with("To: b@x.org\r\n", ""), 0);
    EXPECT_EQ(none.from_name, "");
    EXPECT_EQ(none.from_addr, "");
}

TEST(ParseMessageFields, EmptyAddressKeepsItsDisplayName) {
    const auto m = parse_message_fields(
        message_with("From: Name <>\r\nTo: \"Lee, Ann\" < >, b@x.org\r\nCc: =?utf-8?q?J=C3=BCrgen?= <>\r\n", ""), 0);
    EXPECT_EQ(m.from_name, "Name");
    EXPECT_EQ(m.from_addr, "");
    EXPECT_EQ(m.to_text, "\"Lee, Ann\" <>, b@x.org");
    EXPECT_EQ(m.cc_text, "J\u00FCrgen <>");
}

TEST(AddressList, EmptyAngleAddressesTable) {
    using List = std::vector<Address>;
    const std::vector<std::pair<std::string, List>> cases{
        {"Name <>", {{"Name", ""}}},
        {"<>", {}},
        {"Name <>, Other <o@x.org>", {{"Name", ""}, {"Other", "o@x.org"}}},
        {"\"Quoted <> name\" <q@x.org>", {{"Quoted <> name", "q@x.org"}}},
        {"Ann (a comment <>) <a@x.org>", {{"Ann", "a@x.org"}}},
        {"Team: Name <>, t@x.org;", {{"Name", ""}, {"", "t@x.org"}}},
        {"Name <\"\">", {{"Name", ""}}},
    };
    for (const auto& [header, expected] : cases) {
        const auto message = parse_message("From: " + header + "\r\n\r\nbody");
        ASSERT_TRUE(message) << header;
        EXPECT_EQ(address_list(*message, "From"), expected) << header;
    }
}

TEST(ParseMessageFields, HeadersWithoutABlankLineKeepTheirBody) {
    struct Case {
        std::string raw, subject, body;
    };
    const std::vector<Case> cases{
        {"From: a@b.c\r\nSubject: s\r\nFirst line of the body\r\nsecond: line\r\n", "s",
         "First line of the body\r\nsecond: line\r\n"},
        {"From: a@b.c\nSubject: s\nbody\n", "s", "body\n"},
        {"Subject: folded\r\n  subject\r\nFrom: a@b.c\r\n-- \r\nsignature", "folded  subject",
         "-- \r\nsignature"},
        {"From sender@b.c Mon Jan  1 00:00:00 2024\nFrom: a@b.c\nSubject: s\nbody\n", "s", "body\n"},
        {"From: a@b.c\r\nSubject: s\r\n\r\nproper body\r\n", "s", "proper body\r\n"},
        {"From: a@b.c\r\nSubject: s\r\n", "s", ""},
        {"Subject: s\r\nX-Odd-Name : value\r\n\r\nbody", "s", "body"},
    };
    for (const auto& c : cases) {
        const ParsedMessage m = parse_message_fields(c.raw, 0);
        EXPECT_EQ(m.subject, c.subject) << c.raw;
        EXPECT_EQ(m.body, c.body) << c.raw;
    }
}

TEST(ParseMessageFields, SubtypeLessTextIsTheBodyNotAnAttachment) {
    const auto m = parse_message_fields(
        "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: text; charset=iso-8859-1\r\n\r\ncaf\xE9\r\n", 0);
    EXPECT_EQ(m.body, "caf\u00E9\r\n");
    EXPECT_FALSE(m.has_attach);
    EXPECT_EQ(m.attachment_names, "");
}

TEST(ParseMessageFields, IdentifiersShareOneForm) {
    const auto m = parse_message_fields(message_with("Message-ID: <a@x>\r\nIn-Reply-To: <b@x>\r\n"
                                                     "References: <c@x> <b@x>\r\n",
                                                     ""),
                                        0);
    EXPECT_EQ(m.message_id, "a@x");
    EXPECT_EQ(m.in_reply_to, "b@x");
    EXPECT_EQ(m.refs, "c@x b@x");
    const auto reply = parse_message_fields(message_with("In-Reply-To: <a@x>\r\n", ""), 0);
    EXPECT_EQ(reply.in_reply_to, m.message_id);
}

TEST(MakePreview, Table) {
    const std::string long_line(1000, 'w');
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"> quoted\r\n>> more\r\nreal  text\r\n", "real text"},
        {"  \t\n\nfirst\nsecond\n", "first second"},
        {long_line + "\nnext", long_line.substr(0, 200)},
        {std::string(230, 'a') + "\n" + std::string(20, 'b') + "\nnever", ""},
    };
    for (const auto& [body, expected] : cases) {
        if (expected.empty() && !body.empty()) {
            // Gathering stops once past 240 bytes: the third line is not read.
            const std::string preview = make_preview(body);
            EXPECT_EQ(preview.find("never"), std::string::npos);
            EXPECT_EQ(preview.size(), 200u);
            continue;
        }
        EXPECT_EQ(make_preview(body), expected);
    }
    // Characters, not bytes.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\u00E9";
    EXPECT_EQ(make_preview(wide).size(), 400u);
}

TEST(ParseMessageFields, BodyIsCutOnACharacterBoundary) {
    // 999,998 ASCII bytes, then a three-byte character that would pass the
    // limit, then two more bytes: 1,000,003 bytes in all.
    const std::string body = std::string(999'998, 'a') + "\u20AC" + "zz";
    ASSERT_EQ(body.size(), 1'000'003u);
    const ParsedMessage m = parse_message_fields(message_with("From: a@b.c\r\n", body), 0);
    EXPECT_EQ(m.body.size(), 999'998u);
}

TEST(Attachments, CidPictureIsNotListedButKeepsItsNumber) {
    const auto message = parse_message(test::read_eml("cid_picture.eml"));
    ASSERT_TRUE(message);
    const auto listed = message_attachments(*message);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "report.pdf");
    EXPECT_EQ(listed[0].data, "%PDF-1.4\n");
    const auto picture = attachment_at(*message, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->mime, "image/png");
    EXPECT_EQ(picture->name, "attachment-1.png");
    EXPECT_TRUE(picture->data.starts_with("\x89PNG"));
    EXPECT_FALSE(attachment_at(*message, 2));
}

TEST(Attachments, OnlyAttachmentIsAPictureShownByCid) {
    const std::string raw =
        "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:pic1\">\r\n"
        "--r\r\nContent-Type: image/gif\r\nContent-ID: <pic1>\r\n\r\nGIF89a\r\n--r--\r\n";
    const auto m = parse_message_fields(raw, 0);
    EXPECT_FALSE(m.has_attach);
    EXPECT_EQ(m.attachment_names, "");
    const auto message = parse_message(raw);
    ASSERT_TRUE(message);
    const auto picture = attachment_at(*message, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data, "GIF89a");
}

TEST(Attachments, AttachedMessageInSecondPlaceIsNamedAfterIt) {
    const std::string raw =
        "From: a@b.c\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--m\r\nContent-Type: application/zip; name=a.zip\r\n\r\nPK\r\n"
        "--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n--m--\r\n";
    const auto message = parse_message(raw);
    ASSERT_TRUE(message);
    const auto second = attachment_at(*message, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "message-2.eml");
    EXPECT_EQ(second->mime, "message/rfc822");
    EXPECT_NE(second->data.find("inner text"), std::string::npos);
}

}  // namespace
}  // namespace tw::content
