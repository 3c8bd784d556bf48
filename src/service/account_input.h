#pragma once
// The rules an account must pass before its servers are even tried: the
// form's values made tidy, then each field checked, in the order the
// account editor shows its fields, with the user's text for the first that
// fails.
#include <string_view>

#include "base/host_text.h"
#include "records/account.h"

namespace tw::service {

inline constexpr const char* kEnterEmailText = "Enter a valid email address";
inline constexpr const char* kServerNamesText =
    "Enter the server names without spaces, like imap.example.com";
inline constexpr const char* kEnterPortsText = "Enter the port numbers for both servers";
inline constexpr const char* kIncomingSecurityText = "Incoming mail must use SSL/TLS or STARTTLS";
inline constexpr const char* kOutgoingSecurityText = "Outgoing mail must use SSL/TLS or STARTTLS";
inline constexpr const char* kPickColourText = "Pick a colour for the account";
inline constexpr const char* kNameLinesText = "Names and addresses cannot contain line breaks";

// The longest name, address or sign-in name, in bytes.
inline constexpr std::size_t kMaxAccountTextBytes = 320;

// Trims the address and both host names; an empty (after trimming)
// sign-in name becomes the address, an empty label the address. A sign-in
// name or label with content is kept exactly as typed. Cannot fail.
void normalise_account_input(records::AccountInput& input);

// Throws Error with the text of the first rule the (normalised) input
// breaks: the address, the server names, the ports, the two security
// settings, the colour, then the four texts. Never looks at the password.
void check_account_input(const records::AccountInput& input);

using tw::valid_host_text;  // base/host_text.h

// "#" and six hexadecimal digits.
bool valid_colour(std::string_view colour);

}  // namespace tw::service
