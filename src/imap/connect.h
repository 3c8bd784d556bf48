#pragma once
// Opening a signed-in session for an account: TLS from the first byte or
// after STARTTLS, then LOGIN or SASL XOAUTH2 (RFC 3501 sections 6.2.1-6.2.3).
#include <string>

#include "imap/session.h"
#include "imap/typed_data.h"

namespace tw::records {
struct Account;
}

namespace tw::imap {

struct ConnectOptions {
    Timeouts timeouts;
    // Roots trusted besides the system's, e.g. a company's own CA (PEM file).
    std::string extra_ca_file;
};

// A session signed in as the account, no mailbox selected. `secret` is the
// password, or the bearer token when auth_type is "oauth2". Fails with
// tw::Error: the TLS library's text when the TLS settings cannot be made,
// "could not reach {host}:{port} ({reason})" when connecting, TLS, the
// greeting or STARTTLS fail, "sign-in failed: {reason}" when the server
// refuses the sign-in or the exchange breaks.
ImapSession imap_connect(const records::Account& account, const std::string& secret,
                         const ConnectOptions& options = {});

// IDLE, MOVE and UIDPLUS as the server lists them; all false when
// CAPABILITY fails. Never throws.
ImapCaps imap_capabilities(ImapSession& session);

// Sends LOGOUT, ignoring the outcome; the session is over afterwards.
void logout(ImapSession& session);

// "user={user}\x01auth=Bearer {token}\x01\x01", the XOAUTH2 client response.
std::string xoauth2_response(const std::string& user, const std::string& token);

}  // namespace tw::imap
