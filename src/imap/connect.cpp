#include "imap/connect.h"

#include "base/base64.h"
#include "imap/errors.h"
#include "records/account.h"

namespace tw::imap {
namespace {

// "could not reach {host}:{port} ({error})" for a failed connection attempt.
tw::Error connect_error_message(const records::Account& account, const std::exception& error) {
    return tw::Error("could not reach " + account.imap_host + ":" +
                     std::to_string(account.imap_port) + " (" + error.what() + ")");
}

// "sign-in failed: {error}" for a refused or broken sign-in.
tw::Error sign_in_error_message(const std::exception& error) {
    return tw::Error(std::string("sign-in failed: ") + error.what());
}

ImapSession reach_server(const records::Account& account, SSL_CTX* context, const Timeouts& timeouts) {
    const auto deadline = Clock::now() + timeouts.connect;
    Stream stream = Stream::connect(account.imap_host, account.imap_port, deadline);
    // Compared exactly: only this word upgrades a plain connection; every
    // other value means TLS from the first byte.
    const bool starttls = account.imap_security == "starttls";
    if (!starttls) stream.start_tls(context, account.imap_host, deadline);
    ImapSession session(std::move(stream), timeouts);
    session.read_greeting(deadline);
    if (starttls) session.start_tls(context, account.imap_host, deadline);
    return session;
}

void sign_in(ImapSession& session, const records::Account& account, const std::string& secret) {
    if (session.state() == SessionState::authenticated) return;  // PREAUTH
    if (account.auth_type == "oauth2")
        session.authenticate_xoauth2(base64_encode(xoauth2_response(account.username, secret)));
    else
        session.login(account.username, secret);
}

}  // namespace

ImapSession imap_connect(const records::Account& account, const std::string& secret,
                         const ConnectOptions& options) {
    TlsOptions tls;
    tls.verify = !account.accept_invalid_certs;
    tls.extra_ca_file = options.extra_ca_file;
    const ossl::SslCtx context = make_tls_context(tls);
    std::optional<ImapSession> session;
    try {
        session.emplace(reach_server(account, context.get(), options.timeouts));
    } catch (const ImapError& error) {
        throw connect_error_message(account, error);
    }
    try {
        sign_in(*session, account, secret);
    } catch (const ImapError& error) {
        throw sign_in_error_message(error);  // the connection is dropped without LOGOUT
    }
    return std::move(*session);
}

ImapCaps imap_capabilities(ImapSession& session) {
    try {
        return caps_from_atoms(session.capability());
    } catch (const std::exception&) {
        return ImapCaps{};
    }
}

void logout(ImapSession& session) { session.logout(); }

std::string xoauth2_response(const std::string& user, const std::string& token) {
    return "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
}


}  // namespace tw::imap
