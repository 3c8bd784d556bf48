#pragma once
// One SMTP exchange through libcurl, with what libcurl leaves out closed:
// the server's own reply text is kept for error messages, a sign-in that
// the server never completes is a failure, the limit applies to each wait
// for the server rather than to the whole transfer, TLS is 1.2 or newer,
// and nothing of the exchange (credentials above all) is ever logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/secret_text.h"
#include "content/smtp/smtp_transport.h"

namespace tw::content {

struct SmtpCredentials {
    std::string username;
    // The caller's secret, used in place for the call and never copied here.
    const SecretText* secret = nullptr;
    bool oauth2 = false;  // the secret is a bearer token for XOAUTH2 only
};

struct SmtpSettings {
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

// What went wrong: the client's error text (the server's negative reply
// when there was one), and whether no connection to the server could be
// made at all (name unknown, refused, or no answer while connecting).
struct SmtpFailure {
    std::string text;
    bool unreachable = false;

    bool operator==(const SmtpFailure&) const = default;
};

// The client's verdict: nothing on success.
using SmtpResult = std::optional<SmtpFailure>;

// Delivers `data` byte for byte to the envelope's recipients.
SmtpResult smtp_deliver(const SmtpSettings& settings, const SmtpEnvelope& envelope, const std::string& data);

// Connects, secures the connection, greets and signs in, then closes.
SmtpResult smtp_connect_test(const SmtpSettings& settings);

}  // namespace tw::content
