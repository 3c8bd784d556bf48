// What an import changes in a message's bytes: CR LF line ends, and the
// mailbox's own status lines taken out of the header block.
#include <gtest/gtest.h>

#include <string>

#include "archive/line_ends.h"
#include "archive/mbox_flags.h"

namespace {

using tw::archive::remove_mbox_status_lines;
using tw::archive::with_crlf_line_ends;

// Only a line feed without a carriage return before it gains one, so text that is already right
// stays as it is, and a lone carriage return is not a line end. The case with a NUL gives its
// lengths, 5 and 6, because the literal would otherwise end at the NUL.
TEST(LineEnds, BareLineFeedsBecomeCrLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\nc", "a\r\nb\r\nc"},
        {"\n\n", "\r\n\r\n"},
        {"lone\rcarriage\n", "lone\rcarriage\r\n"},
        {"\r\r\n", "\r\r\n"},
        {std::string("nul\0\n", 5), std::string("nul\0\r\n", 6)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(with_crlf_line_ends(in), out) << in;
}

// The header block ends at the first empty line. Names match in any case but only as a whole, so
// "Statuses" and "X-Mozilla-Status2" stay, and a last line without a line end is removed too.
TEST(MboxStatusLines, OnlyTheHeaderBlocksStatusLinesGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"X-Mozilla-Status: 0005\nStatus: RO\nSubject: s\n\nbody\n", "Subject: s\n\nbody\n"},
        {"Subject: s\nstatus: O\nx-mozilla-status: 0001\n\nStatus: in the body\n", "Subject: s\n\nStatus: in the body\n"},
        {"X-Mozilla-Status2: 00000000\nX-Status: F\nSubject: s\n\nb\n",
         "X-Mozilla-Status2: 00000000\nX-Status: F\nSubject: s\n\nb\n"},
        {"Status: RO\n", ""},
        {"Subject: no body\nStatus: RO", "Subject: no body\n"},
        {"Statuses: many\n\nb\n", "Statuses: many\n\nb\n"},
    };
    for (const auto& [in, out] : cases) {
        std::string message = in;
        remove_mbox_status_lines(message);
        EXPECT_EQ(message, out) << in;
    }
}

}  // namespace
