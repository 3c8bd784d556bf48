// The small rules of composing and sending, as tables: subject prefixes,
// quote dates, escaping, message identifiers, loopback hosts, transport
// choice and envelope addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "content/compose/message_parts.h"
#include "content/compose/quote_text.h"
#include "content/smtp/loopback_host.h"
#include "content/smtp/smtp_send.h"
#include "content/smtp/smtp_transport.h"
#include "pinned_zone.h"

namespace {

using namespace tw::content;

// One row of the prefix table. `forward` picks the prefix list handed to the function, so a row
// shows what is removed and what stays when only one kind of prefix is asked for.
struct SubjectCase {
    std::string subject;
    bool forward;
    std::string expected;
};

// Listed prefixes come off the front again and again, whatever their case, and the spaces around
// them go too. "  RE:Re:   Fwd: Hello " loses both reply marks, then stops at "Fwd:", which is not
// in the reply list, leaving "Fwd: Hello". The colon is part of the prefix, so "Reply: Hi" is
// untouched. A subject made up of prefixes or spaces becomes empty.
TEST(ComposeText, StripsReplyAndForwardPrefixes) {
    const std::vector<SubjectCase> cases = {
        {"RE: re: Hi", false, "Hi"},
        {"  RE:Re:   Fwd: Hello ", false, "Fwd: Hello"},
        {"Fw: FWD: Hi", true, "Hi"},
        {"Re: Hi", true, "Re: Hi"},
        {"Fwd: Re: Hi", true, "Re: Hi"},
        {"", false, ""},
        {"   ", true, ""},
        {"re:", false, ""},
        {"Reply: Hi", false, "Reply: Hi"},
        {"Fw:Fw:", true, ""},
        {"AW: Hi", false, "AW: Hi"},
    };
    for (const auto& c : cases) {
        // The lists are lower case while the subjects are mixed, so the rows pass only if matching
        // ignores case.
        const std::vector<std::string_view> reply = {"re:"};
        const std::vector<std::string_view> forward = {"fwd:", "fw:"};
        EXPECT_EQ(strip_subject_prefixes(c.subject, c.forward ? forward : reply), c.expected) << c.subject;
    }
}

struct DateCase {
    std::int64_t seconds;
    std::string expected;
};

// `zone` must outlive the loop, since the expected texts depend on it: one hour ahead of UTC in
// winter, two in summer. 1735689599 is 23:59:59 UTC on 31 December 2024, so day, month and year
// all roll over to 1 Jan 2025 at 00:59. Times before 1970 still give a date; one too large for a
// calendar date gives an empty string.
TEST(ComposeText, QuoteDateUsesLocalZoneAndEnglishNames) {
    const tw::test::PinnedZone zone;
    const std::vector<DateCase> cases = {
        {0, "Thu, 1 Jan 1970 at 01:00"},
        {1709453100, "Sun, 3 Mar 2024 at 09:05"},       // 08:05 UTC, winter time
        {1719835200, "Mon, 1 Jul 2024 at 14:00"},       // 12:00 UTC, summer time
        {1735689599, "Wed, 1 Jan 2025 at 00:59"},       // new year's eve in UTC
        {-86400, "Wed, 31 Dec 1969 at 01:00"},
        {INT64_MAX, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_date(c.seconds), c.expected) << c.seconds;
}

// An ampersand is escaped even when it already starts an entity, so "&amp;" becomes "&amp;amp;"
// and is shown as typed. Quotes stay as they are, which suits element text but not attribute
// values.
TEST(ComposeText, EscapesMarkupButNotQuotes) {
    EXPECT_EQ(escape_html_text("a & <b> \"c\" 'd' &amp;"), "a &amp; &lt;b&gt; \"c\" 'd' &amp;amp;");
    // The fragment ends with an open div, so whatever is appended lands inside it until a closing
    // tag follows.
    EXPECT_EQ(forward_intro(),
              "<div><br></div><div><br></div><div>---------- Forwarded message ----------</div><div>");
}

// Outer spaces, control characters and any brackets already there are removed before one pair is
// added. Dropping CR and LF keeps the identifier on a single header line. An empty identifier
// still gets its brackets. The "\x01" literal is split because a following "c" would be read as
// another hex digit.
TEST(ComposeText, BracketsMessageIdentifiers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc@x", "<abc@x>"},
        {"  <abc@x>  ", "<abc@x>"},
        {"<<abc@x>>", "<abc@x>"},
        {"ab\r\nc@x", "<abc@x>"},
        {"\tab\x01" "c@x\n", "<abc@x>"},
        {"", "<>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(bracket_message_id(in), out) << in;
}

TEST(SmtpRules, RecognisesLoopbackHostsWithoutLookingUp) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},        {"LocalHost", true},         {"  localhost  ", true},
        {"127.0.0.1", true},        {"127.8.9.10", true},        {"::1", true},
        {"[::1]", true},            {" [::1] ", true},           {"0:0:0:0:0:0:0:1", true},
        {"localhost.localdomain", false}, {"::ffff:127.0.0.1", false}, {"10.0.0.1", false},
        {"128.0.0.1", false},       {"127.1", false},            {"0177.0.0.1", false},
        {"mail.example.test", false}, {"", false},               {"localhost.", false},
        {"127.0.0.1.nip.io", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(is_loopback_host(host), loopback) << host;
}

struct TransportCase {
    std::string security;
    std::string host;
    bool accept_invalid;
    std::optional<SmtpSecurity> expected;  // none: refused
};

// The security word is compared exactly. "none" gives a plain connection only to a loopback host
// and is refused otherwise; "starttls" makes the upgrade mandatory. Other words, such as "None",
// "STARTTLS" or an empty one, end in implicit TLS, so an unknown setting never weakens the
// connection.
TEST(SmtpRules, ChoosesTransportFromTheAccount) {
    const std::vector<TransportCase> cases = {
        {"none", "localhost", false, SmtpSecurity::plain},
        {"none", " 127.0.0.1 ", false, SmtpSecurity::plain},
        {"none", "[::1]", false, SmtpSecurity::plain},
        {"none", "10.0.0.1", false, std::nullopt},
        {"none", "localhost.localdomain", false, std::nullopt},
        {"none", "::ffff:127.0.0.1", false, std::nullopt},
        {"starttls", "mail.example.test", false, SmtpSecurity::starttls_required},
        {"tls", "mail.example.test", true, SmtpSecurity::implicit_tls},
        {"None", "localhost", false, SmtpSecurity::implicit_tls},
        {"STARTTLS", "mail.example.test", false, SmtpSecurity::implicit_tls},
        {"", "mail.example.test", false, SmtpSecurity::implicit_tls},
    };
    for (const auto& c : cases) {
        tw::ServerEndpoint server;
        server.security = c.security;
        server.host = c.host;
        server.accept_invalid_certs = c.accept_invalid;
        // ADD_FAILURE records the failure without throwing, so the remaining rows still run.
        if (!c.expected) {
            try {
                smtp_transport(server);
                ADD_FAILURE() << c.security << " to " << c.host << " was allowed";
            } catch (const tw::Error& e) {
                EXPECT_STREQ(e.what(), "Outgoing mail must use SSL/TLS or STARTTLS");
            }
            // The checks below dereference `expected`, which is empty for a refused row.
            continue;
        }
        const SmtpTransport transport = smtp_transport(server);
        EXPECT_EQ(transport.security, *c.expected) << c.security << " " << c.host;
        // A plain connection has no certificate to check, so the flag is expected to be false
        // there; the "tls" row passes true and must get true back.
        EXPECT_EQ(transport.accept_invalid_certs, c.accept_invalid && *c.expected != SmtpSecurity::plain);
    }
}

// An address needs exactly one @ with text on both sides. Line breaks, spaces, commas and angle
// brackets are refused because the address becomes part of an SMTP command, where "\r\n" would
// begin a second one. Letters beyond ASCII pass as UTF-8, but the byte 0xff, which UTF-8 never
// uses, does not. The explicit length 16 keeps the text after the NUL in the string; without it
// the row would test just "a".
TEST(SmtpRules, AcceptsOnlyPlainEnvelopeAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a@example.test", true},   {"first.last+tag@sub.example.test", true}, {"jörg@exämple.test", true},
        {"example.test", false},    {"@example.test", false},    {"a@", false},
        {"a@b@c", false},           {"a b@example.test", false}, {"a@example.test\r\nRCPT TO:<x@y>", false},
        {"<a@example.test>", false}, {"a@example.test,b@example.test", false}, {"", false},
        {std::string("a\0b@example.test", 16), false}, {"a@ex\xff.test", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_envelope_address(text), ok) << text;
}

}  // namespace
