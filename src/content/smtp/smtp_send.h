#pragma once
// Sending a built message over the account's SMTP server, and testing an
// account's outgoing server before it is saved. Blocking; each call opens
// at most one connection and closes it before returning.
#include <string>

#include "base/error.h"
#include "content/compose/built_message.h"
#include "records/account.h"

namespace tw::content {

// Sends the Bcc-free form when there is one, else `raw`, to every recipient
// (Bcc ones last) from the account's address. An empty secret sends without
// signing in; an "oauth2" account signs in with XOAUTH2 only. Throws Error
// "Add at least one recipient", "The account's email address is not
// valid", "\"<text>\" is not a valid email address", the transport's error
// (all before any connection), or "The mail server refused the message: <the
// server's reply or the client's error>".
void smtp_send(const records::Account& account, const std::string& secret, const BuiltMessage& message);

// Connects, secures the connection and signs in with the account's user
// name and `password` (never XOAUTH2). Throws Error "<host>:<port> (<the
// server's reply or the client's error>)" or the transport's error.
void smtp_check(const records::Account& account, const std::string& password);

// "The mail server refused the message: <client error text>".
Error smtp_refused_error(const std::string& client_error);

// True when `text` is usable as an SMTP envelope address: a local part and
// a domain around one "@", without white space, controls, brackets,
// commas or semicolons.
bool is_envelope_address(std::string_view text);

}  // namespace tw::content
