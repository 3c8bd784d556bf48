#pragma once
// One SMTP exchange through libcurl, with what libcurl leaves out closed:
// the server's own reply text is kept for error messages, a sign-in that
// the server never completes is a failure, the limit applies to each wait
// for the server rather than to the whole transfer, and nothing of the
// exchange (credentials above all) is ever logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/smtp/smtp_transport.h"

namespace tw::content {

struct SmtpCredentials {
    std::string username;
    std::string secret;
    bool oauth2 = false;  // the secret is a bearer token for XOAUTH2 only
};

struct SmtpEndpoint {
    std::string host;
    std::uint16_t port = 0;
    SmtpTransport transport;
    std::chrono::seconds wait_limit{90};
    std::optional<SmtpCredentials> credentials;  // none: no sign-in
};

struct SmtpEnvelope {
    std::string mail_from;
    std::vector<std::string> recipients;
};

// The client's verdict: nothing on success, else its error text (the
// server's negative reply when there was one).
using SmtpResult = std::optional<std::string>;

// Delivers `data` byte for byte to the envelope's recipients.
SmtpResult smtp_deliver(const SmtpEndpoint& endpoint, const SmtpEnvelope& envelope, const std::string& data);

// Connects, secures the connection, greets and signs in, then closes.
SmtpResult smtp_connect_test(const SmtpEndpoint& endpoint);

}  // namespace tw::content
