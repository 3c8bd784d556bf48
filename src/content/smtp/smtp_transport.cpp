#include "content/smtp/smtp_transport.h"

#include "base/error.h"
#include "content/smtp/loopback_host.h"

namespace tw::content {

SmtpTransport smtp_transport(const ServerEndpoint& server) {
    if (server.security == "none") {
        if (!is_loopback_host(server.host)) throw Error("Outgoing mail must use SSL/TLS or STARTTLS");
        return {SmtpSecurity::plain, false, {}};
    }
    const SmtpSecurity security =
        server.security == "starttls" ? SmtpSecurity::starttls_required : SmtpSecurity::implicit_tls;
    return {security, server.accept_invalid_certs, {}};
}

}  // namespace tw::content
