#pragma once
// Sending a built message over an account's outgoing server, and testing
// that server before the account is saved. Blocking; each call opens at
// most one connection and closes it before returning.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/server_endpoint.h"
#include "content/compose/built_message.h"

namespace tw::content {

// What the program decides for every outgoing connection beside the
// account's own settings.
struct SmtpOptions {
    // A PEM file of roots trusted besides the system's; empty for none.
    std::string extra_ca_file;
};

// Sends the Bcc-free form when there is one, else `raw`, to every recipient
// (Bcc ones last) from the message's sender. An empty secret sends without
// signing in; a bearer token signs in with XOAUTH2 only. Throws Error "Add
// at least one recipient", "The account's email address is not valid",
// "\"<text>\" is not a valid email address", the transport's error (all
// before any connection), or "The mail server refused the message: <the
// server's reply or the client's error>".
void smtp_send(const ServerEndpoint& server, const BuiltMessage& message, const SmtpOptions& options = {});

// Connects, secures the connection and signs in with the server's user and
// its secret as a password (never XOAUTH2). Throws Error "could not reach
// <host>:<port>" when no connection can be made, "<host>:<port> (<the
// server's reply or the client's error>)" for any other failure, or the
// transport's error.
void smtp_check(const ServerEndpoint& server, const SmtpOptions& options = {});

// "The mail server refused the message: <client error text>".
Error smtp_refused_error(const std::string& client_error);

// True when `text` is usable as an SMTP envelope address: a local part and
// a domain around one "@", without white space, controls, brackets,
// commas or semicolons.
bool is_envelope_address(std::string_view text);

}  // namespace tw::content
