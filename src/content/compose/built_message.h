#pragma once
// An outgoing message as built from the composer's draft.
#include <optional>
#include <string>
#include <vector>

namespace tw::content {

struct BuiltMessage {
    std::string raw;   // with the Bcc header when there are Bcc recipients: stored as draft or sent copy
    std::string from;  // the account's address: the envelope sender
    std::vector<std::string> recipients;  // To, Cc, then Bcc addresses as typed, duplicates kept
    std::optional<std::string> raw_without_bcc;  // only with Bcc recipients: the form that is sent
};

}  // namespace tw::content
