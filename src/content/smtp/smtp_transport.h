#pragma once
// How the connection to an outgoing server is secured.
#include <string>

#include "base/server_endpoint.h"

namespace tw::content {

enum class SmtpSecurity { plain, starttls_required, implicit_tls };

struct SmtpTransport {
    SmtpSecurity security = SmtpSecurity::implicit_tls;
    // TLS only: accept certificates that do not verify or do not name the
    // host; otherwise both are refused (system trusted roots).
    bool accept_invalid_certs = false;
    // TLS only: a PEM file of roots trusted besides the system's (e.g. a
    // company's own CA); empty for none.
    std::string extra_ca_file;
};

// "none" gives plain text, allowed only towards a loopback host; "starttls"
// a plain connection that must be upgraded first; every other value TLS
// from the first byte. Throws Error "Outgoing mail must use SSL/TLS or
// STARTTLS" for "none" towards any other host.
SmtpTransport smtp_transport(const ServerEndpoint& server);

}  // namespace tw::content
