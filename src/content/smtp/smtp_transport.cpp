#include "content/smtp/smtp_transport.h"

#include "base/error.h"
#include "content/smtp/loopback_host.h"

namespace tw::content {

SmtpTransport smtp_transport(const records::Account& account) {
    if (account.smtp_security == "none") {
        if (!is_loopback_host(account.smtp_host)) throw Error("Outgoing mail must use SSL/TLS or STARTTLS");
        return {SmtpSecurity::plain, false};
    }
    const SmtpSecurity security =
        account.smtp_security == "starttls" ? SmtpSecurity::starttls_required : SmtpSecurity::implicit_tls;
    return {security, account.accept_invalid_certs};
}

}  // namespace tw::content
