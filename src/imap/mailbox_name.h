#pragma once
// Mailbox names in IMAP's modified UTF-7 (RFC 3501 section 5.1.3): the
// server's names are decoded for display, and names the user types are
// encoded before they are sent.
#include <optional>
#include <string>
#include <string_view>

namespace tw::imap {

// The modified UTF-7 form of a UTF-8 name. Throws tw::Error when `utf8` is
// not valid UTF-8.
std::string encode_mailbox_name(std::string_view utf8);

// The UTF-8 text of a modified UTF-7 name, or nothing when the name is not
// valid modified UTF-7 (raw 8-bit bytes, bad Base64, an unclosed shift,
// broken UTF-16).
std::optional<std::string> decode_mailbox_name(std::string_view mutf7);

// The name to show for a server's mailbox: its decoding, or the name as the
// server sent it when that is not valid modified UTF-7.
std::string mailbox_display_name(std::string_view mutf7);

}  // namespace tw::imap
