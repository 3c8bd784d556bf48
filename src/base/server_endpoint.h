#pragma once
// A mail server as one connection to it needs it: where it is, how the
// connection is secured, whose sign-in it carries and with which secret.
// The IMAP and SMTP clients take this instead of the whole account; it is
// made just before connecting and dropped (its secret wiped) right after.
#include <cstdint>
#include <string>

#include "base/secret_text.h"

namespace tw {

struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 0;
    // The account's security text as stored ("tls", "starttls", "none"...);
    // each client reads it by its own protocol's rules.
    std::string security;
    // Certificate policy: when true, certificates that do not verify or do
    // not name the host are accepted; otherwise both are refused.
    bool accept_invalid_certs = false;
    std::string user;
    // The secret is an OAuth 2 access token for SASL XOAUTH2, not a password.
    bool bearer_token = false;
    SecretText secret;
};

}  // namespace tw
