// The account form's rules before any server is tried: what is tidied, and
// which text answers which broken field, at the limits of each rule.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/account_input.h"
#include "store/store_test_support.h"

namespace tw::service {
namespace {

using records::AccountInput;

// Puts account forms through normalise_account_input and then check_account_input, with no server
// or database. Each test starts from the form made here, which passes as it stands, and changes a
// few fields, so the answer can be traced to that change. A refusal arrives as the text of the
// error thrown, and an empty text means the form passed.
AccountInput valid_input() {
    AccountInput input;
    input.email = "tess@example.test";
    input.color = "#A0b1C2";
    input.imap_host = "imap.example.test";
    input.imap_port = 993;
    input.imap_security = "tls";
    input.smtp_host = "smtp.example.test";
    input.smtp_port = 587;
    input.smtp_security = "starttls";
    return input;
}

TEST(AccountInputRules, EachFieldAtItsLimits) {
    struct Case {
        const char* name;
        std::function<void(AccountInput&)> change;
        std::string expected;  // empty: passes
    };
    // The host limit counts the whole name: 249 letters and ".com" make 253 bytes and pass, 250
    // make 254 and fail.
    const std::vector<Case> cases = {
        {"253-byte host", [](AccountInput& a) { a.imap_host = std::string(249, 'a') + ".com"; }, ""},
        {"254-byte host", [](AccountInput& a) { a.imap_host = std::string(250, 'a') + ".com"; }, kServerNamesText},
        {"bracketed IPv6", [](AccountInput& a) { a.imap_host = "[::1]"; }, ""},
        {"underscore in a host", [](AccountInput& a) { a.smtp_host = "smtp_1.example.test"; }, kServerNamesText},
        {"non-ASCII host", [](AccountInput& a) { a.smtp_host = "m\xc3\xa4il.example.test"; }, kServerNamesText},
        {"plain smtp to localhost", [](AccountInput& a) {
             // Passes although it has blanks around it and capitals: the name is trimmed, and its
             // letter case does not matter when unencrypted mail is allowed to this machine.
             a.smtp_host = " LocalHost ";
             a.smtp_security = "none";
         }, ""},
        {"plain smtp to 127.8.9.10", [](AccountInput& a) {
             a.smtp_host = "127.8.9.10";
             a.smtp_security = "none";
         }, ""},
        {"plain smtp to localhost.localdomain", [](AccountInput& a) {
             // Starting with "localhost" is not enough to count as this machine.
             a.smtp_host = "localhost.localdomain";
             a.smtp_security = "none";
         }, kOutgoingSecurityText},
        {"imap starttls", [](AccountInput& a) { a.imap_security = "starttls"; }, ""},
        {"320-byte label", [](AccountInput& a) { a.name = std::string(320, 'x'); }, ""},
        {"DEL in the sign-in name", [](AccountInput& a) { a.username = "tess\x7f"; }, kNameLinesText},
        {"line break in the address", [](AccountInput& a) { a.email = "tess@example.test\nBcc: x@y"; },
         kNameLinesText},
        {"port check before security", [](AccountInput& a) {
             // Both fields are broken, so the text shows which rule is asked first.
             a.imap_port = 0;
             a.imap_security = "ssl";
         }, kEnterPortsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountInput input = valid_input();
        c.change(input);
        // Tidying comes before checking, as the case with blanks around its host needs it.
        normalise_account_input(input);
        EXPECT_EQ(tw::test::error_of([&] { check_account_input(input); }), c.expected);
    }
}

TEST(AccountInputRules, BlankLabelAndSignInNameBecomeTheAddress) {
    AccountInput input = valid_input();
    // The label and sign-in name below are expected without these blanks, so they must be filled
    // from the tidied address.
    input.email = "  tess@example.test\t";
    input.name = "   ";
    input.username = "";
    input.imap_host = " imap.example.test ";
    normalise_account_input(input);
    EXPECT_EQ(input.email, "tess@example.test");
    EXPECT_EQ(input.name, "tess@example.test");
    EXPECT_EQ(input.username, "tess@example.test");
    EXPECT_EQ(input.imap_host, "imap.example.test");

    // Only blank values are replaced. The blanks around these two stay, unlike those around the
    // address and the host.
    input.name = " Work ";
    input.username = " tess ";
    normalise_account_input(input);
    EXPECT_EQ(input.name, " Work ") << "a label with content is kept as typed";
    EXPECT_EQ(input.username, " tess ");
}

}  // namespace
}  // namespace tw::service
