#include "content/compose/reply_recipients.h"

#include <algorithm>

#include "base/ascii_text.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

bool contains_address(const std::vector<Address>& list, const Address& address) {
    const std::string wanted = ascii_lowercase(address.addr);
    return std::any_of(list.begin(), list.end(),
                       [&](const Address& entry) { return ascii_lowercase(entry.addr) == wanted; });
}

void append_others(std::vector<Address>& out, const std::vector<Address>& candidates,
                   const std::vector<Address>& already_in_to, std::string_view own_address) {
    for (const Address& candidate : candidates) {
        if (address_differs(own_address, candidate) && !contains_address(already_in_to, candidate))
            out.push_back(candidate);
    }
}

}  // namespace

std::optional<std::string> format_mailbox(const std::optional<Address>& address) {
    if (!address) return std::nullopt;
    if (address->name.empty()) return address->addr;
    return address->name + " <" + address->addr + ">";
}

bool all_addresses_are(const std::vector<Address>& list, std::string_view own_address) {
    return std::all_of(list.begin(), list.end(),
                       [&](const Address& entry) { return unicode_lowercase(entry.addr) == own_address; });
}

bool address_differs(std::string_view own_address, const Address& address) {
    return unicode_lowercase(address.addr) != own_address;
}

ReplyRecipients reply_recipients(const ReplyHeaders& headers, std::string_view own_address, bool in_sent_folder,
                                 bool reply_all) {
    const std::vector<Address>& answer = headers.reply_to.empty() ? headers.from : headers.reply_to;
    ReplyRecipients out;
    if (in_sent_folder || all_addresses_are(answer, own_address)) {
        out.to = headers.to;
        if (reply_all) out.cc = headers.cc;
        return out;
    }
    out.to = answer;
    if (!reply_all) return out;
    // Each To recipient is checked against the list as it grows, so a
    // repeated address is added once.
    append_others(out.to, headers.to, out.to, own_address);
    append_others(out.cc, headers.cc, out.to, own_address);
    return out;
}

}  // namespace tw::content
