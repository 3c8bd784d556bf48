// Modified UTF-7 mailbox names: both directions over a table, round trips,
// and the malformed names that must not decode.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "imap/mailbox_name.h"

namespace {

using tw::imap::decode_mailbox_name;
using tw::imap::encode_mailbox_name;

struct NameCase {
    std::string plain;
    std::string encoded;
};

TEST(MailboxName, EncodesAndDecodesBothWays) {
    const std::vector<NameCase> cases = {
        {"INBOX", "INBOX"},
        {"été", "&AOk-t&AOk-"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"&", "&-"},
        {"say \"hi\" \\ there", "say \"hi\" \\ there"},
        {"😀", "&2D3eAA-"},
        {"a😀b", "a&2D3eAA-b"},
        {"tab\there", "tab&AAk-here"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(encode_mailbox_name(c.plain), c.encoded);
        EXPECT_EQ(decode_mailbox_name(c.encoded), c.plain);
    }
}

TEST(MailboxName, RefusesMalformedNames) {
    const std::vector<std::string> malformed = {
        "&AOk",          // shift never closed
        "&AO!-",         // not a Base64 character
        "&AOl-",         // padding bits not zero
        "&2D0-",         // lone high surrogate
        "&3gA-",         // lone low surrogate
        "&AGE-",         // printable ASCII shifted
        "caf\xc3\xa9",   // raw 8-bit bytes
        "&AOkA-",        // a stray half code unit
        "a\tb",          // control character unshifted
    };
    for (const auto& name : malformed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode_mailbox_name(name), std::nullopt);
        // Shown as sent rather than hidden or mangled.
        EXPECT_EQ(tw::imap::mailbox_display_name(name), name);
    }
    for (const std::string invalid_utf8 : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        EXPECT_THROW(encode_mailbox_name(invalid_utf8), tw::Error);
    }
}

}  // namespace
