#pragma once
// The items of one FETCH response (RFC 3501 section 7.4.2) that the
// synchronisation reads; each is present only when the server sent it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/response.h"

namespace tw::imap {

struct FetchedMessage {
    std::uint32_t sequence = 0;  // the message sequence number
    std::optional<std::uint32_t> uid;
    std::optional<std::vector<std::string>> flags;  // "\Seen", keywords ...
    std::optional<std::uint64_t> size;              // RFC822.SIZE
    std::optional<std::int64_t> internal_date;      // Unix seconds
    std::optional<std::string> body;                // BODY[]
    std::optional<std::string> header;              // BODY[HEADER]
};

// Reads a FETCH response, moving the body bytes out of it. Items the client
// does not use are skipped; a malformed item list throws ImapError
// (protocol). NIL bodies and unreadable dates count as absent.
FetchedMessage read_fetch(Response&& response);

// "17-Jul-1996 02:44:25 -0700" (the day may be space-padded) as Unix
// seconds, or nothing when the text is not such a date.
std::optional<std::int64_t> parse_internal_date(std::string_view text);

}  // namespace tw::imap
