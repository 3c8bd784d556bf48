// The readers that turn parsed responses into what the synchronisation
// uses: capabilities, LIST entries, FETCH items with their dates, SEARCH
// results and SELECT's counts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap/errors.h"
#include "imap/fetch.h"
#include "imap/response.h"
#include "imap/typed_data.h"

namespace {

using namespace tw::imap;

// Atoms count only when they match whole and in the same case: `Idle`, `IDLEX` and `MOVE=1` switch
// nothing on. The expected flags stand for IDLE, MOVE, UIDPLUS and SPECIAL-USE in that order, and
// rows that give three leave the fourth at its default.
TEST(Capabilities, MatchExactlyAsTheServerListsThem) {
    struct Case {
        std::string line;
        ImapCaps expected;
    };
    const std::vector<Case> cases = {
        {"* CAPABILITY IMAP4rev1 IDLE MOVE UIDPLUS", {true, true, true}},
        {"* CAPABILITY IMAP4rev1 idle move uidplus", {false, false, false}},
        {"* CAPABILITY IMAP4rev1 Idle UIDPLUS", {false, false, true}},
        {"* CAPABILITY IMAP4rev1 IDLEX MOVE=1 XUIDPLUS", {false, false, false}},
        {"* CAPABILITY IMAP4rev1", {false, false, false}},
        {"* CAPABILITY IMAP4rev1 SPECIAL-USE IDLE", {true, false, false, true}},
        {"* CAPABILITY IMAP4rev1 special-use SPECIAL-USE=X", {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(caps_from_atoms(read_capabilities(parse_response(c.line))), c.expected);
    }
}

TEST(ListEntry, ReadsNameDelimiterAndAttributes) {
    struct Case {
        std::string line;
        std::string name;
        std::optional<std::string> delimiter;
        std::vector<std::string> attributes;
        bool noselect;
    };
    // Names come as atoms, quoted strings and a literal, whose {7} counts the seven bytes of `say
    // "x"` after the CRLF. Quoted text loses its backslash escapes, but `&AOk-t&AOk-` stays in its
    // encoded form. A NIL delimiter reads as none. The noselect() check ignores case, while the
    // attribute list keeps the server's spelling.
    const std::vector<Case> cases = {
        {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent", "Sent", "/", {"\\HasNoChildren", "\\Sent"}, false},
        {"* LIST (\\Noselect) \".\" \"[Gmail]\"", "[Gmail]", ".", {"\\Noselect"}, true},
        {"* LIST (\\NOSELECT) \"/\" x", "x", "/", {"\\NOSELECT"}, true},
        {"* LIST () NIL \"flat\"", "flat", std::nullopt, {}, false},
        {"* LIST () \"\\\\\" \"a\\\\b\"", "a\\b", "\\", {}, false},
        {"* LIST () \"/\" \"&AOk-t&AOk-\"", "&AOk-t&AOk-", "/", {}, false},
        {"* LIST () \"/\" {7}\r\nsay \"x\"", "say \"x\"", "/", {}, false},
        {"* LIST () \"/\" INBOX", "INBOX", "/", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const MailboxEntry entry = read_list_entry(parse_response(c.line));
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.delimiter, c.delimiter);
        EXPECT_EQ(entry.attributes, c.attributes);
        EXPECT_EQ(entry.noselect(), c.noselect);
    }
    // In order: no attribute list, no name, a quoted string as an attribute, a list in place of
    // the delimiter, and NIL as the name. The parser and the reader run in one expression, so a
    // throw from either satisfies the check.
    for (const std::string bad : {"* LIST \"/\" x", "* LIST () \"/\"", "* LIST (\"a\") \"/\" x",
                                  "* LIST () (x) y", "* LIST () \"/\" NIL"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read_list_entry(parse_response(bad)), ImapError);
    }
}

TEST(InternalDate, ConvertsWithItsTimeZone) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The offset is subtracted to reach UTC: 02:44:25 -0700 is 09:44:25 UTC, and 23:00:00 -0100 on
    // the last day of 1969 is exactly second 0. A one-digit day reads with or without its leading
    // space, and month names in lower case are accepted. An unknown month, a missing zone, hour 25
    // or a `T` separator gives no value instead of an exception.
    const std::vector<Case> cases = {
        {"01-Jan-1970 00:00:00 +0000", 0},
        {"17-Jul-1996 02:44:25 -0700", 837596665},
        {" 7-Jul-1996 02:44:25 +0200", 836700265},
        {"7-Jul-1996 02:44:25 +0200", 836700265},
        {"29-Feb-2024 23:59:59 +0000", 1709251199},
        {"13-dec-2026 20:00:00 +0530", 1797172200},
        {"31-Dec-1969 23:00:00 -0100", 0},
        {"17-Jux-1996 02:44:25 -0700", std::nullopt},
        {"17-Jul-1996 02:44:25", std::nullopt},
        {"17-Jul-1996 25:44:25 -0700", std::nullopt},
        {"17-Jul-1996T02:44:25 -0700", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_internal_date(c.text), c.expected);
    }
}

TEST(Fetch, ReadsEachItemOnlyWhenPresent) {
    // The size is above 4294967295, so it would not survive a 32-bit field. MODSEQ, with its
    // parenthesised value, is passed over without disturbing the items before it.
    const auto full = read_fetch(parse_response(
        "* 3 FETCH (UID 42 FLAGS (\\Seen \\Flagged $Work) RFC822.SIZE 5000000000 "
        "INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" BODY[] {5}\r\nhello MODSEQ (12))"));
    EXPECT_EQ(full.sequence, 3u);
    EXPECT_EQ(full.uid, 42u);
    EXPECT_EQ(full.flags, (std::vector<std::string>{"\\Seen", "\\Flagged", "$Work"}));
    EXPECT_EQ(full.size, 5000000000u);
    EXPECT_EQ(full.internal_date, 837596665);
    EXPECT_EQ(full.body, "hello");
    EXPECT_FALSE(full.header.has_value());

    const auto sparse = read_fetch(parse_response("* 4 FETCH (FLAGS ())"));
    EXPECT_FALSE(sparse.uid.has_value());
    EXPECT_EQ(sparse.flags, std::vector<std::string>{});
    EXPECT_FALSE(sparse.size.has_value());
    EXPECT_FALSE(sparse.internal_date.has_value());
    EXPECT_FALSE(sparse.body.has_value());

    // Item names match in any case. The 19 bytes of the literal include the header's closing CRLF,
    // which stays in the result.
    const auto header = read_fetch(parse_response("* 5 FETCH (uid 9 body[header] {19}\r\nMessage-ID: <a@b>\r\n)"));
    EXPECT_EQ(header.uid, 9u);
    EXPECT_EQ(header.header, "Message-ID: <a@b>\r\n");

    // Neither the NIL body nor the unreadable date makes the response fail: the date is left
    // unset, and the later `BODY[]<0>` item supplies the body.
    const auto odd = read_fetch(parse_response(
        "* 6 FETCH (UID 10 BODY[] NIL INTERNALDATE \"garbage\" BODY[]<0> {2}\r\nab)"));
    EXPECT_EQ(odd.body, "ab");
    EXPECT_FALSE(odd.internal_date.has_value());

    // A wrong structure or an unreadable number throws, unlike the bad date above. The last text
    // has no sequence number.
    for (const std::string bad : {"* 1 FETCH UID 3", "* 1 FETCH (UID)", "* 1 FETCH (UID x)",
                                  "* 1 FETCH (FLAGS \\Seen)", "* 1 FETCH (BODY[] (a))",
                                  "* 1 FETCH (RFC822.SIZE -1)", "* FETCH (UID 1)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read_fetch(parse_response(bad)), ImapError);
    }
}

// Results keep the server's order, so 4 9 1 is not sorted. A bare SEARCH means no matches, a
// trailing MODSEQ list is skipped, and any other word among the numbers throws.
TEST(Search, ReadsUidsAndSkipsModseq) {
    EXPECT_EQ(read_search(parse_response("* SEARCH 4 9 1")), (std::vector<std::uint32_t>{4, 9, 1}));
    EXPECT_EQ(read_search(parse_response("* SEARCH")), std::vector<std::uint32_t>{});
    EXPECT_EQ(read_search(parse_response("* SEARCH 2 (MODSEQ 917)")), std::vector<std::uint32_t>{2});
    EXPECT_THROW(read_search(parse_response("* SEARCH 2 x")), ImapError);
}

TEST(Select, NotesExistsAndUidValidity) {
    // The same mailbox passes through every response, so the two values must survive the unrelated
    // lines around them. This UIDVALIDITY is above 2147483647 and needs the full unsigned 32-bit
    // range.
    SelectedMailbox mailbox;
    for (const std::string line : {"* FLAGS (\\Seen)", "* 17 EXISTS", "* 2 RECENT",
                                   "* OK [UIDVALIDITY 3857529045] UIDs valid", "* OK [UIDNEXT 4392] x"})
        note_select_response(parse_response(line), mailbox);
    EXPECT_EQ(mailbox.exists, 17u);
    EXPECT_EQ(mailbox.uidvalidity, 3857529045u);

    // A UIDVALIDITY that is not a number is ignored without an exception and leaves the value
    // unset.
    SelectedMailbox bare;
    note_select_response(parse_response("* 0 EXISTS"), bare);
    note_select_response(parse_response("* OK [UIDVALIDITY x] broken"), bare);
    EXPECT_EQ(bare.exists, 0u);
    EXPECT_FALSE(bare.uidvalidity.has_value());
}

}  // namespace
