#pragma once
// How an account's outgoing connection is secured.
#include <string>

#include "records/account.h"

namespace tw::content {

enum class SmtpSecurity { plain, starttls_required, implicit_tls };

struct SmtpTransport {
    SmtpSecurity security = SmtpSecurity::implicit_tls;
    // TLS only: accept certificates that do not verify or do not name the
    // host; otherwise both are refused (system trusted roots).
    bool accept_invalid_certs = false;
};

// "none" gives plain text, allowed only towards a loopback host; "starttls"
// a plain connection that must be upgraded first; every other value TLS
// from the first byte. Throws Error "Outgoing mail must use SSL/TLS or
// STARTTLS" for "none" towards any other host.
SmtpTransport smtp_transport(const records::Account& account);

}  // namespace tw::content
