#pragma once
// Who a reply goes to, and the address tests it is made of. The user's own
// address is compared after Unicode lower-casing; display names never count.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/address.h"

namespace tw::content {

// The address lists of the message being answered.
struct ReplyHeaders {
    std::vector<Address> from;
    std::vector<Address> reply_to;
    std::vector<Address> to;
    std::vector<Address> cc;
};

struct ReplyRecipients {
    std::vector<Address> to;
    std::vector<Address> cc;
};

// The user's own mail (found in the sent folder, or answered to the user's
// own address only) is answered to its To recipients, reply-all adding its
// Cc unchanged. Other mail goes to Reply-To, else From; reply-all adds the To
// and Cc recipients that are neither the user nor already in To (letter case
// ignored). `own_address` is already lower-cased.
ReplyRecipients reply_recipients(const ReplyHeaders& headers, std::string_view own_address, bool in_sent_folder,
                                 bool reply_all);


// "name <addr>" when the name is not empty, else the address alone; nothing
// for nothing. The name is written as it is.
std::optional<std::string> format_mailbox(const std::optional<Address>& address);

// True when every entry's lower-cased address is `own_address` (true for an
// empty list).
bool all_addresses_are(const std::vector<Address>& list, std::string_view own_address);

// True when the entry's lower-cased address is not `own_address`.
bool address_differs(std::string_view own_address, const Address& address);

}  // namespace tw::content
