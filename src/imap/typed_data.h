#pragma once
// Readers that turn untagged responses into the records the synchronisation
// uses: capabilities, LIST entries, SEARCH results and the state of a
// selected mailbox.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imap/response.h"

namespace tw::imap {

// The server capabilities the synchronisation acts on.
struct ImapCaps {
    bool idle = false;
    bool move = false;
    bool uidplus = false;
    // RFC 6154: folder roles on request (some servers send them only then).
    bool special_use = false;

    bool operator==(const ImapCaps&) const = default;
};

// Exact, case-sensitive matching: a server that lists "idle" has no IDLE.
ImapCaps caps_from_atoms(const std::vector<std::string>& atoms);

// The atoms of a CAPABILITY data response (RFC 3501 section 7.2.1).
std::vector<std::string> read_capabilities(const Response& response);

// One mailbox of a LIST answer (RFC 3501 section 7.2.2).
struct MailboxEntry {
    std::string name;                      // exactly as the server sent it
    std::optional<std::string> delimiter;  // none when the server sent NIL
    std::vector<std::string> attributes;   // as sent, e.g. "\Noselect", "\Sent"

    bool noselect() const;  // \Noselect, in any letter case
};

// Throws ImapError (protocol) when the response is not a well-formed LIST.
MailboxEntry read_list_entry(const Response& response);

// The numbers of a SEARCH response; throws ImapError (protocol) on others.
std::vector<std::uint32_t> read_search(const Response& response);

// What SELECT reports about the mailbox (RFC 3501 section 6.3.1).
struct SelectedMailbox {
    std::uint32_t exists = 0;
    std::optional<std::uint32_t> uidvalidity;  // none when the server sent none
};

// Folds one untagged response of a SELECT into `mailbox`.
void note_select_response(const Response& response, SelectedMailbox& mailbox);

}  // namespace tw::imap
