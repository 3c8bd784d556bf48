#pragma once
// Folder discovery: the records made from a LIST answer, with the roles
// (inbox, drafts, sent, archive, junk, trash) given by special-use
// attributes first and by well-known names after, and the order in which
// folders are synchronised and listed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/typed_data.h"

namespace tw::sync {

struct DiscoveredFolder {
    std::string path;  // exactly as the server sent it
    std::string name;  // the whole path decoded from modified UTF-7
    std::string role;  // empty: no role
    std::optional<std::string> delim;
    bool selectable = true;

    bool operator==(const DiscoveredFolder&) const = default;
};

// The role of the first special-use attribute (any letter case) found in
// the list, or nothing.
std::optional<std::string> folder_role_by_flags(const std::vector<std::string>& attributes);

// The role of a well-known leaf name, compared whole after Unicode lower
// casing; never "inbox".
std::optional<std::string> folder_role_by_name(std::string_view leaf);

// Sort rank: inbox 0, drafts 1, sent 2, anything else 3, archive 4, junk 5,
// trash 6.
int folder_role_rank(std::string_view role);

// The text after the last delimiter; the whole name when the delimiter is
// absent, empty or does not occur.
std::string folder_leaf_name(std::string_view name, const std::optional<std::string>& delim);

// One record per mailbox, in the server's order, with selectability and
// roles decided: INBOX by its name, then attributes (the first mailbox to
// claim a role keeps it), then names for the selectable mailboxes still
// without a role, where a role already taken is not given again.
std::vector<DiscoveredFolder> discover_folders(const std::vector<imap::MailboxEntry>& mailboxes);

}  // namespace tw::sync
