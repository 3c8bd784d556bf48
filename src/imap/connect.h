#pragma once
// Opening a signed-in session on a server: TLS from the first byte or
// after STARTTLS, then LOGIN or SASL XOAUTH2 (RFC 3501 sections 6.2.1-6.2.3).
#include <string>

#include "base/server_endpoint.h"
#include "base/stop_signal.h"
#include "imap/session.h"
#include "imap/typed_data.h"

namespace tw::imap {

struct ConnectOptions {
    Timeouts timeouts;
    // Roots trusted besides the system's, e.g. a company's own CA (PEM file).
    std::string extra_ca_file;
    // Raised by the session's owner to end whatever it waits for at once
    // (it then fails with "stopped"); none: only the deadlines end waits.
    SharedStopSignal stop;
};

// A session signed in as the server's user, no mailbox selected: only the
// security text "starttls" upgrades a plain connection, every other one
// means TLS from the first byte; a bearer token signs in with XOAUTH2, a
// password with LOGIN. Copies of the secret made on the way are wiped.
// Fails with tw::Error: the TLS library's text when the TLS settings cannot
// be made, "could not reach {host}:{port} ({reason})" when connecting, TLS,
// the greeting or STARTTLS fail, "sign-in failed: {reason}" when the server
// refuses the sign-in or the exchange breaks.
ImapSession imap_connect(const ServerEndpoint& server, const ConnectOptions& options = {});

// IDLE, MOVE and UIDPLUS as the server lists them; all false when
// CAPABILITY fails. Never throws.
ImapCaps imap_capabilities(ImapSession& session);

// Sends LOGOUT, ignoring the outcome; the session is over afterwards.
void logout(ImapSession& session);

// "user={user}\x01auth=Bearer {token}\x01\x01", the XOAUTH2 client response.
// Built in one buffer, so the token leaves no stray copies behind.
std::string xoauth2_response(std::string_view user, std::string_view token);

}  // namespace tw::imap
