// The response lexer and parser against a table of server lines: each case
// is written back in a canonical form, so a wrong token boundary, a lost
// literal byte or a misread status shows in the diff.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap/errors.h"
#include "imap/framer.h"
#include "imap/response.h"

namespace {

using tw::imap::FramedResponse;
using tw::imap::ImapError;
using tw::imap::ImapFailure;
using tw::imap::parse_response;
using tw::imap::Response;
using tw::imap::ResponseFramer;
using tw::imap::ResponseKind;
using tw::imap::Status;
using tw::imap::Value;

// The response as the server sent it: the literals kept apart put back.
std::string put_back_together(const FramedResponse& unit) {
    std::string whole(unit.text);
    std::size_t moved = 0;
    for (const auto& literal : unit.apart) {
        whole.insert(literal.offset + moved, literal.bytes);
        moved += literal.bytes.size();
    }
    return whole;
}

std::string show_bytes(const std::string& bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

std::string show(const Value& value) {
    switch (value.kind) {
    case Value::Kind::atom: return value.text;
    case Value::Kind::nil: return "NIL";
    case Value::Kind::string: return show_bytes(value.text);
    case Value::Kind::list: {
        std::string out = "(";
        for (const auto& item : value.items) out += (out.size() > 1 ? " " : "") + show(item);
        return out + ")";
    }
    }
    return "?";
}

const char* status_name(Status status) {
    switch (status) {
    case Status::ok: return "OK";
    case Status::no: return "NO";
    case Status::bad: return "BAD";
    case Status::preauth: return "PREAUTH";
    case Status::bye: return "BYE";
    case Status::none: return "";
    }
    return "?";
}

// tagged <tag> <status> [<code> <args>] <text> | * <status> ... | * [n] KEYWORD <values> | + <text>
std::string show(const Response& r) {
    std::string out;
    if (r.kind == ResponseKind::continuation) return "+ " + show_bytes(r.text);
    out = r.kind == ResponseKind::tagged ? "tagged " + r.tag : std::string("*");
    if (r.status != Status::none) {
        out += std::string(" ") + status_name(r.status);
        if (r.code) out += " [" + r.code->name + (r.code->arguments.empty() ? "" : " " + r.code->arguments) + "]";
        return out + " " + show_bytes(r.text);
    }
    if (r.number) out += " " + std::to_string(*r.number);
    out += " " + r.keyword;
    for (const auto& value : r.data) out += " " + show(value);
    if (!r.text.empty()) out += " text=" + show_bytes(r.text);
    return out;
}

struct ParseCase {
    std::string name;
    std::string unit;      // one framed response, without its final CRLF
    std::string expected;  // its canonical form, or "error"
};

TEST(ResponseParser, CaseTable) {
    const std::vector<ParseCase> cases = {
        // status responses
        {"greeting", "* OK [CAPABILITY IMAP4rev1 IDLE] Dovecot ready.",
         "* OK [CAPABILITY IMAP4rev1 IDLE] \"Dovecot ready.\""},
        {"preauth", "* PREAUTH welcome", "* PREAUTH \"welcome\""},
        {"bye", "* BYE Logging out", "* BYE \"Logging out\""},
        {"tagged ok", "a1 OK LOGIN completed", "tagged a1 OK \"LOGIN completed\""},
        {"tagged no with code", "a2 NO [AUTHENTICATIONFAILED] Authentication failed.",
         "tagged a2 NO [AUTHENTICATIONFAILED] \"Authentication failed.\""},
        {"status words any case", "a3 bad Error in IMAP command", "tagged a3 BAD \"Error in IMAP command\""},
        {"tagged without text", "a4 OK", "tagged a4 OK \"\""},
        {"code without text", "* OK [READ-WRITE]", "* OK [READ-WRITE] \"\""},
        {"code name upper-cased", "* OK [uidvalidity 7] x", "* OK [UIDVALIDITY 7] \"x\""},
        {"code with list", "* OK [PERMANENTFLAGS (\\Seen \\*)] Flags permitted.",
         "* OK [PERMANENTFLAGS (\\Seen \\*)] \"Flags permitted.\""},
        {"free text keeps quotes", "* OK say \"hi", "* OK \"say \\\"hi\""},
        // data responses
        {"capability", "* CAPABILITY IMAP4rev1 IDLE idle MOVE", "* CAPABILITY IMAP4rev1 IDLE idle MOVE"},
        {"exists", "* 23 EXISTS", "* 23 EXISTS"},
        {"keyword upper-cased", "* 4 expunge", "* 4 EXPUNGE"},
        {"list", "* LIST (\\HasNoChildren \\Sent) \"/\" Sent",
         "* LIST (\\HasNoChildren \\Sent) \"/\" Sent"},
        {"list with nil delimiter and quoted name", "* LIST () NIL \"a \\\"b\\\" \\\\c\"",
         "* LIST () NIL \"a \\\"b\\\" \\\\c\""},
        {"list name as literal", "* LIST () \"/\" {5}\r\nab)(c", "* LIST () \"/\" \"ab)(c\""},
        {"search", "* SEARCH 2 84 882", "* SEARCH 2 84 882"},
        {"empty search", "* SEARCH", "* SEARCH"},
        {"fetch with literal body", "* 12 FETCH (UID 7 BODY[] {11}\r\nHi\r\nthere\r\n)",
         "* 12 FETCH (UID 7 BODY[] \"Hi\\r\\nthere\\r\\n\")"},
        {"fetch non-synchronising literal size", "* 1 FETCH (BODY[] {2+}\r\nab)", "* 1 FETCH (BODY[] \"ab\")"},
        {"empty literal", "* 1 FETCH (BODY[] {0}\r\n)", "* 1 FETCH (BODY[] \"\")"},
        {"section with spaces stays one atom", "* 1 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> \"x\")",
         "* 1 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> \"x\")"},
        {"nil body", "* 1 FETCH (UID 3 BODY[] NIL)", "* 1 FETCH (UID 3 BODY[] NIL)"},
        {"nested lists", "* 1 FETCH (FLAGS (\\Seen $Label1) X ((a) ()))",
         "* 1 FETCH (FLAGS (\\Seen $Label1) X ((a) ()))"},
        {"space before closing parenthesis", "* FLAGS (\\Seen )", "* FLAGS (\\Seen)"},
        {"unknown extension kept as text", "* XWEIRD \"open", "* XWEIRD text=\"\\\"open\""},
        {"unknown extension parsed", "* ID (\"name\" \"Dovecot\")", "* ID (\"name\" \"Dovecot\")"},
        {"continuation with text", "+ idling", "+ \"idling\""},
        {"bare continuation", "+", "+ \"\""},
        {"continuation base64", "+ eyJzdGF0dXMiOiI0MDEifQ==", "+ \"eyJzdGF0dXMiOiI0MDEifQ==\""},
        // malformed
        {"empty", "", "error"},
        {"tagged without status", "a1 HELLO there", "error"},
        {"tagged preauth", "a1 PREAUTH x", "error"},
        {"unterminated quoted string", "* LIST () \"/\" \"abc", "error"},
        {"bad escape", "* LIST () \"/\" \"a\\b\"", "error"},
        {"unclosed list", "* FLAGS (\\Seen", "error"},
        {"literal longer than the data", "* 1 FETCH (BODY[] {50}\r\nshort)", "error"},
        {"literal size not digits", "* 1 FETCH (BODY[] {x}\r\nab)", "error"},
        {"literal size overflows", "* 1 FETCH (BODY[] {99999999999999999999999}\r\nab)", "error"},
        {"literal not at line end", "* 1 FETCH (BODY[] {2} ab)", "error"},
        {"sequence number overflows", "* 4294967296 EXISTS", "error"},
        {"unclosed section", "* 1 FETCH (BODY[HEADER \"x\")", "error"},
        {"unclosed code", "* OK [ALERT oops", "error"},
        {"deep nesting", "* FLAGS " + std::string(200, '(') + std::string(200, ')'), "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        try {
            got = show(tw::imap::parse_response(c.unit));
        } catch (const ImapError& error) {
            EXPECT_EQ(error.failure(), ImapFailure::protocol);
            got = "error";
        }
        EXPECT_EQ(got, c.expected);
    }
}

// ---- framing ------------------------------------------------------------

struct FrameCase {
    std::string name;
    std::vector<std::string> reads;     // how the bytes arrive
    std::vector<std::string> expected;  // the responses handed out, in order
};

TEST(ResponseFramer, CutsResponsesAtCrlfOutsideLiterals) {
    const std::vector<FrameCase> cases = {
        {"two in one read", {"* 1 EXISTS\r\na1 OK done\r\n"}, {"* 1 EXISTS", "a1 OK done"}},
        {"crlf split across reads", {"* 1 EXISTS\r", "\na1 OK\r\n"}, {"* 1 EXISTS", "a1 OK"}},
        {"byte by byte", {"*", " ", "2", " ", "R", "E", "C", "E", "N", "T", "\r", "\n"}, {"* 2 RECENT"}},
        {"literal with crlf inside",
         {"* 1 FETCH (BODY[] {6}\r\na\r\nb\r\n UID 3)\r\n"},
         {"* 1 FETCH (BODY[] {6}\r\na\r\nb\r\n UID 3)"}},
        {"literal arriving in pieces",
         {"* 1 FETCH (BODY[] {10}\r\n01234", "56", "789)\r", "\n"},
         {"* 1 FETCH (BODY[] {10}\r\n0123456789)"}},
        {"literal ending in what looks like a size",
         {"* 1 FETCH (BODY[] {5}\r\nx{3}\r\n)\r\n"},
         {"* 1 FETCH (BODY[] {5}\r\nx{3}\r\n)"}},
        {"two literals", {"* LIST () {1}\r\n/ {2}\r\nab\r\n"}, {"* LIST () {1}\r\n/ {2}\r\nab"}},
        {"incomplete stays buffered", {"* 1 EXISTS\r\n* 2 EXI"}, {"* 1 EXISTS"}},
        {"a large literal, then the buffer starts small again",
         {"* 1 FETCH (BODY[] {3000000}\r\n" + std::string(3'000'000, 'x') + ")\r\n* 2 EX", "ISTS\r\n", "a1 OK\r\n"},
         {"* 1 FETCH (BODY[] {3000000}\r\n" + std::string(3'000'000, 'x') + ")", "* 2 EXISTS", "a1 OK"}},
    };
    // Framed with every literal in its text, and again with every literal
    // of two bytes or more kept apart: put back, the responses are the same.
    for (const std::size_t apart_from : {ResponseFramer::default_apart_literal * 4, std::size_t{2}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " apart from " + std::to_string(apart_from));
            ResponseFramer framer(ResponseFramer::default_max_text, ResponseFramer::default_max_literal, apart_from);
            std::vector<std::string> got;
            for (const auto& bytes : c.reads) {
                framer.feed(bytes);
                while (auto unit = framer.next()) got.push_back(put_back_together(*unit));
            }
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(ResponseFramer, LargeLiteralsComeApartAndTheParserTakesThem) {
    const std::string body(3'000'000, 'm');
    const std::string wire = "* 7 FETCH (UID 9 BODY[] {3000000}\r\n" + body + " BODY[HEADER] {2}\r\nhi)\r\n";
    ResponseFramer framer(ResponseFramer::default_max_text, ResponseFramer::default_max_literal, 1000);
    std::optional<FramedResponse> unit;
    for (std::size_t at = 0; at < wire.size() && !unit; at += 256 * 1024) {
        framer.feed(std::string_view(wire).substr(at, 256 * 1024));
        EXPECT_GT(framer.buffered(), 0u);
        unit = framer.next();
    }
    ASSERT_TRUE(unit);
    EXPECT_EQ(framer.buffered(), 0u);
    EXPECT_EQ(unit->text, "* 7 FETCH (UID 9 BODY[] {3000000}\r\n BODY[HEADER] {2}\r\nhi)");
    ASSERT_EQ(unit->apart.size(), 1u);
    EXPECT_EQ(unit->apart[0].offset, std::string_view("* 7 FETCH (UID 9 BODY[] {3000000}\r\n").size());
    EXPECT_EQ(unit->apart[0].bytes.size(), body.size());

    const Response response = parse_response(unit->text, std::move(unit->apart));
    ASSERT_EQ(response.data.size(), 1u);
    const auto& items = response.data[0].items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[3].text, body);
    EXPECT_EQ(items[5].text, "hi");
}

TEST(ResponseFramer, RefusesResponsesBeyondItsLimits) {
    tw::imap::ResponseFramer long_line(16, 100);
    long_line.feed("* OK this line is longer than sixteen bytes");
    EXPECT_THROW(long_line.next(), ImapError);

    tw::imap::ResponseFramer big_literal(1000, 10);
    big_literal.feed("* 1 FETCH (BODY[] {11}\r\n");
    EXPECT_THROW(big_literal.next(), ImapError);

    tw::imap::ResponseFramer within(1000, 10);
    within.feed("* 1 FETCH (BODY[] {10}\r\n0123456789)\r\n");
    EXPECT_TRUE(within.next().has_value());
}

}  // namespace
