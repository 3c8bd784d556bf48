// Prefilled drafts for new messages, replies, forwards and reopened drafts,
// as golden tables in a pinned time zone; forwarded attachments are handed
// to the source's staging, here kept in memory.
#include <gtest/gtest.h>

#include <map>

#include "base/error.h"
#include "content/compose/prepare_compose.h"
#include "content/html/render.h"
#include "content/mime_message.h"
#include "pinned_zone.h"

namespace {

using namespace tw::content;
using tw::records::PreparedDraft;

const std::string quote_start =
    "<blockquote type=\"cite\" style=\"margin:0 0 0 0.8ex;border-left:2px solid #d8cfc4;padding-left:1.2ex\">";

struct Stored {
    std::int64_t account_id;
    std::string role;
    std::string raw;
};

// The store as compose preparation sees it: messages 1-9 and two accounts.
class FakeStore {
public:
    FakeStore() {
        add(1, 1, "inbox",
            "From: Ann Example <ann@example.test>\r\n"
            "To: Me <ME@Example.test>, bob@example.test\r\n"
            "Cc: carol@example.test, BOB@EXAMPLE.TEST, me@example.test, Carol Again <CAROL@example.test>\r\n"
            "Subject: RE: re: Lunch & <plans>\r\n"
            "Date: Sun, 03 Mar 2024 08:05:00 +0000\r\n"
            "Message-ID: <m1@example.test>\r\n"
            "References: <r0@example.test>\r\n"
            "\r\nHello there\r\n");
        add(2, 1, "inbox",
            "From: \"Zed <&> Co\" <zed@example.test>\r\n"
            "Reply-To: List <list@example.test>\r\n"
            "To: me@example.test\r\n"
            "Subject: Fw: FWD: Hi\r\n"
            "Date: Mon, 01 Jul 2024 12:00:00 +0000\r\n"
            "Message-ID: <m2@example.test>\r\n"
            "\r\nBody\r\n");
        add(3, 1, "sent",
            "From: Me <me@example.test>\r\n"
            "To: xavier@example.test\r\n"
            "Cc: yvonne@example.test, me@example.test\r\n"
            "Subject: Re: Report\r\n"
            "Date: Mon, 01 Jul 2024 12:00:00 +0000\r\n"
            "\r\nSent text\r\n");
        add(4, 1, "inbox",
            "From: ME@EXAMPLE.TEST\r\n"
            "To: xavier@example.test\r\n"
            "Cc: yvonne@example.test\r\n"
            "Subject: note\r\n"
            "\r\nNo date here\r\n");
        add(5, 1, "inbox", "From: a@example.test\r\nTo: me@example.test\r\n\r\nNo subject\r\n");
        add(6, 1, "inbox",
            "From: Ann <ann@example.test>\r\n"
            "To: me@example.test, bob@example.test\r\n"
            "Cc: carol@example.test\r\n"
            "Subject: Re: Files\r\n"
            "Date: Sun, 03 Mar 2024 08:05:00 +0000\r\n"
            "Message-ID: <m6@example.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
            "--b\r\nContent-Type: text/html\r\n\r\n<p>See <b>files</b></p>\r\n"
            "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=doc.txt\r\n\r\nfirst\r\n"
            "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=doc.txt\r\n\r\nsecond one\r\n"
            "--b--\r\n");
        add(7, 2, "drafts",
            "From: Other <other@example.test>\r\n"
            "To: Ann <ann@example.test>\r\n"
            "Cc: carol@example.test\r\n"
            "Bcc: Hidden <hidden@example.test>\r\n"
            "Subject:   Draft subject  \r\n"
            "In-Reply-To: <p1@example.test> <p2@example.test>\r\n"
            "References: <r1@example.test>\r\n <r2@example.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
            "--b\r\nContent-Type: text/html\r\n\r\n<p>Draft</p>\r\n"
            "--b\r\nContent-Type: application/pdf; name=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
            "--b--\r\n");
        add(8, 1, "inbox", "");
        add(9, 3, "inbox", "From: a@example.test\r\n\r\nOrphan\r\n");
        accounts_[1].email = "Me@Example.Test";
        accounts_[2].email = "other@example.test";
        for (auto& [id, account] : accounts_) account.id = id;
    }

    ComposeSource source() const {
        return {
            [this](std::int64_t id) -> std::optional<ComposeLocation> {
                auto it = messages_.find(id);
                if (it == messages_.end()) return std::nullopt;
                return ComposeLocation{it->second.account_id, it->second.role};
            },
            [this](std::int64_t id) -> std::optional<tw::records::Account> {
                auto it = accounts_.find(id);
                if (it == accounts_.end()) return std::nullopt;
                return it->second;
            },
            [this](std::int64_t, std::int64_t id) {
                if (id == 5 && missing_file) throw tw::Error("That message is missing from this computer");
                return messages_.at(id).raw;
            },
            [this](const std::vector<AttachmentContent>& attachments) {
                std::vector<tw::records::AttachIn> copies;
                for (const AttachmentContent& a : attachments) {
                    const std::string path = "staged/" + std::to_string(staged.size());
                    staged[path] = a.data;
                    copies.push_back({path, a.name, a.data.size()});
                }
                return copies;
            },
        };
    }

    // Quote-mode HTML of a stored message, as the reader renders it.
    std::string quoted(std::int64_t id) const {
        return render_message(*parse_message(messages_.at(id).raw), true).html;
    }

    bool missing_file = false;
    // The staged copies by the path handed back for them.
    mutable std::map<std::string, std::string> staged;

private:
    void add(std::int64_t id, std::int64_t account, const char* role, std::string raw) {
        messages_[id] = {account, role, std::move(raw)};
    }
    std::map<std::int64_t, Stored> messages_;
    std::map<std::int64_t, tw::records::Account> accounts_;
};

struct GoldenCase {
    std::string name;
    std::string mode;
    std::int64_t id;
    std::optional<std::string> to_arg;
    PreparedDraft expected;  // html: the text before the quoted HTML; "" for a new message
};

PreparedDraft draft(std::int64_t account, std::string to, std::string cc, std::string subject, std::string html,
                    std::optional<std::string> in_reply_to, std::optional<std::string> references,
                    std::optional<std::int64_t> reply_to_id) {
    PreparedDraft d;
    d.account_id = account;
    d.to = std::move(to);
    d.cc = std::move(cc);
    d.subject = std::move(subject);
    d.html = std::move(html);
    d.in_reply_to = std::move(in_reply_to);
    d.references = std::move(references);
    d.reply_to_id = reply_to_id;
    return d;
}

std::string reply_head(const std::string& date, const std::string& sender) {
    return "<div><br></div><div><br></div><div>On " + date + ", " + sender + " wrote:</div>" + quote_start;
}

const std::string ann_0305 = reply_head("Sun, 3 Mar 2024 at 09:05", "Ann Example &lt;ann@example.test&gt;");

TEST(PrepareCompose, RepliesAsGoldenTable) {
    const tw::test::PinnedZone zone;
    FakeStore store;
    const std::vector<GoldenCase> cases = {
        {"reply", "reply", 1, "ignored@example.test",
         draft(1, "Ann Example <ann@example.test>", "", "Re: Lunch & <plans>", ann_0305, "m1@example.test",
               "r0@example.test m1@example.test", 1)},
        {"unknown mode replies", "Reply", 1, std::nullopt,
         draft(1, "Ann Example <ann@example.test>", "", "Re: Lunch & <plans>", ann_0305, "m1@example.test",
               "r0@example.test m1@example.test", 1)},
        {"reply all drops own address and repeats", "reply_all", 1, std::nullopt,
         draft(1, "Ann Example <ann@example.test>, bob@example.test",
               "carol@example.test, Carol Again <CAROL@example.test>", "Re: Lunch & <plans>", ann_0305,
               "m1@example.test", "r0@example.test m1@example.test", 1)},
        {"reply-to wins, quote names From", "reply_all", 2, std::nullopt,
         draft(1, "List <list@example.test>", "", "Re: Fw: FWD: Hi",
               reply_head("Mon, 1 Jul 2024 at 14:00", "Zed &lt;&amp;&gt; Co &lt;zed@example.test&gt;"),
               "m2@example.test", "m2@example.test", 2)},
        {"own sent mail", "reply", 3, std::nullopt,
         draft(1, "xavier@example.test", "", "Re: Report",
               reply_head("Mon, 1 Jul 2024 at 14:00", "Me &lt;me@example.test&gt;"), std::nullopt, std::nullopt,
               3)},
        {"own sent mail, all", "reply_all", 3, std::nullopt,
         draft(1, "xavier@example.test", "yvonne@example.test, me@example.test", "Re: Report",
               reply_head("Mon, 1 Jul 2024 at 14:00", "Me &lt;me@example.test&gt;"), std::nullopt, std::nullopt,
               3)},
        {"own address in another case, no date", "reply_all", 4, std::nullopt,
         draft(1, "xavier@example.test", "yvonne@example.test", "Re: note",
               reply_head("Thu, 1 Jan 1970 at 01:00", "ME@EXAMPLE.TEST"), std::nullopt, std::nullopt, 4)},
        {"no subject", "reply", 5, std::nullopt,
         draft(1, "a@example.test", "", "Re: ", reply_head("Thu, 1 Jan 1970 at 01:00", "a@example.test"),
               std::nullopt, std::nullopt, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedDraft expected = c.expected;
        expected.html += store.quoted(c.id) + "</blockquote><div><br></div>";
        const PreparedDraft got = prepare_compose(store.source(), {c.mode, c.id, 7, c.to_arg});
        EXPECT_EQ(got.to, expected.to);
        EXPECT_EQ(got.cc, expected.cc);
        EXPECT_EQ(got.subject, expected.subject);
        EXPECT_EQ(got.html, expected.html);
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(store.staged.empty());
}

TEST(PrepareCompose, NewMessageTakesOnlyTheCallsValues) {
    FakeStore store;
    PreparedDraft expected;
    expected.account_id = 2;
    expected.to = "x@example.test";
    EXPECT_EQ(prepare_compose(store.source(), {"new", 1, 2, "x@example.test"}), expected);
    EXPECT_EQ(prepare_compose(store.source(), {"new", std::nullopt, std::nullopt, std::nullopt}),
              PreparedDraft{});
}

TEST(PrepareCompose, ForwardStagesAttachments) {
    const tw::test::PinnedZone zone;
    FakeStore store;
    const PreparedDraft got = prepare_compose(store.source(), {"forward", 6, std::nullopt, "x@example.test"});
    EXPECT_EQ(got.account_id, 1);
    EXPECT_EQ(got.to, "x@example.test");
    EXPECT_EQ(got.cc, "");
    EXPECT_EQ(got.subject, "Fwd: Re: Files");
    EXPECT_EQ(got.html,
              "<div><br></div><div><br></div><div>---------- Forwarded message ----------</div><div>"
              "From: Ann &lt;ann@example.test&gt;<br>Date: Sun, 3 Mar 2024 at 09:05<br>Subject: Re: Files<br>"
              "To: me@example.test, bob@example.test<br>Cc: carol@example.test</div><div><br></div>" +
                  store.quoted(6));
    EXPECT_FALSE(got.in_reply_to || got.references || got.reply_to_id || got.draft_id);

    ASSERT_EQ(got.attachments.size(), 2u);
    const std::vector<std::string> contents = {"first", "second one"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = got.attachments[i];
        EXPECT_EQ(a.name, "doc.txt");
        EXPECT_EQ(a.size, contents[i].size());
        EXPECT_EQ(store.staged.at(a.path), contents[i]);
    }
    const PreparedDraft no_attachments = prepare_compose(store.source(), {"forward", 2, std::nullopt, std::nullopt});
    EXPECT_EQ(no_attachments.subject, "Fwd: Hi");
    EXPECT_TRUE(no_attachments.attachments.empty());
    EXPECT_EQ(no_attachments.to, "");
}

TEST(PrepareCompose, ReopenedDraftKeepsBccAttachmentsAndThreading) {
    FakeStore store;
    const PreparedDraft got = prepare_compose(store.source(), {"draft", 7, 1, "x@example.test"});
    EXPECT_EQ(got.account_id, 2);
    EXPECT_EQ(got.to, "Ann <ann@example.test>");
    EXPECT_EQ(got.cc, "carol@example.test");
    EXPECT_EQ(got.bcc, "Hidden <hidden@example.test>");
    EXPECT_EQ(got.subject, "Draft subject");
    EXPECT_EQ(got.html, store.quoted(7));
    EXPECT_EQ(got.in_reply_to, "p1@example.test");
    EXPECT_EQ(got.references, "r1@example.test r2@example.test");
    EXPECT_EQ(got.draft_id, 7);
    EXPECT_FALSE(got.reply_to_id);
    ASSERT_EQ(got.attachments.size(), 1u);
    EXPECT_EQ(got.attachments[0].name, "plan.pdf");
    EXPECT_EQ(store.staged.at(got.attachments[0].path), "%PDF");
}

TEST(PrepareCompose, FailuresName) {
    FakeStore store;
    store.missing_file = true;
    const std::vector<std::pair<ComposeRequest, std::string>> cases = {
        {{"reply", std::nullopt, 1, std::nullopt}, "No message selected"},
        {{"forward", 99, 1, std::nullopt}, "That message is no longer available"},
        {{"reply", 9, 1, std::nullopt}, "Account not found"},
        {{"reply", 8, 1, std::nullopt}, "That message could not be read"},
        {{"draft", 5, 1, std::nullopt}, "That message is missing from this computer"},
    };
    for (const auto& [request, text] : cases) {
        try {
            prepare_compose(store.source(), request);
            ADD_FAILURE() << text << ": no error";
        } catch (const tw::Error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

}  // namespace
