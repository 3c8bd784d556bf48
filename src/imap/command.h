#pragma once
// Pieces of command lines (RFC 3501 section 9): quoted strings, UID sets and
// flag lists. Nothing outside input can end a command line early: texts that
// hold CR, LF or NUL are refused instead of sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::imap {

// `text` as an IMAP quoted string, with '"' and '\' escaped. Throws
// ImapError (usage) when it holds CR, LF or NUL, which no quoted string can carry.
std::string quoted(std::string_view text);
// The same appended to `out`, which grows by at most 2 * size + 2 bytes.
void append_quoted(std::string& out, std::string_view text);

// The UIDs in decimal, in list order, joined by "," (no spaces, no ranges).
std::string uid_set(const std::vector<std::uint32_t>& uids);

// "(\Seen \Flagged)" from flag texts; each must be a flag atom ("\Seen" or a
// keyword), else ImapError (usage).
std::string flag_list(const std::vector<std::string>& flags);

// Throws ImapError (usage) when `text` cannot go into a command line as it
// is (CR, LF or NUL).
void check_line_text(std::string_view text);

}  // namespace tw::imap
