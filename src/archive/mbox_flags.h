#pragma once
// The read, flagged and deleted state an mbox message carries in its status
// lines, as mail programs write them.
#include <optional>
#include <string>
#include <string_view>

namespace tw::archive {

struct MboxFlags {
    bool seen = true;
    bool flagged = false;
    bool skipped = false;  // marked deleted: not to be imported

    bool operator==(const MboxFlags&) const = default;
};

// Cuts the message's trailing empty lines to a single final line feed, then
// reads "X-Mozilla-Status" (hexadecimal: 0x0001 read, 0x0004 flagged,
// 0x0008 deleted), else "Status" (read when it holds "R"), else read.
MboxFlags mbox_message_flags(std::string& message);

// The value of the first line of the header block whose name before ":"
// equals `name` ignoring ASCII case, trimmed; continuation lines are not
// joined.
std::optional<std::string_view> mbox_header_value(std::string_view message, std::string_view name);

}  // namespace tw::archive
