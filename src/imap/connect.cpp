#include "imap/connect.h"

#include "base/base64.h"
#include "base/secret_text.h"
#include "imap/errors.h"

namespace tw::imap {
namespace {

// "could not reach {host}:{port} ({error})" for a failed connection attempt.
tw::Error connect_error_message(const ServerEndpoint& server, const std::exception& error) {
    return tw::Error("could not reach " + server.host + ":" + std::to_string(server.port) + " (" + error.what() +
                     ")");
}

// "sign-in failed: {error}" for a refused or broken sign-in.
tw::Error sign_in_error_message(const std::exception& error) {
    return tw::Error(std::string("sign-in failed: ") + error.what());
}

ImapSession reach_server(const ServerEndpoint& server, SSL_CTX* context, const ConnectOptions& options) {
    const Timeouts& timeouts = options.timeouts;
    const auto deadline = Clock::now() + timeouts.connect;
    Stream stream = Stream::connect(server.host, server.port, deadline, options.stop);
    // Compared exactly: only this word upgrades a plain connection; every
    // other value means TLS from the first byte.
    const bool starttls = server.security == "starttls";
    if (!starttls) stream.start_tls(context, server.host, deadline);
    ImapSession session(std::move(stream), timeouts);
    session.read_greeting(deadline);
    if (starttls) session.start_tls(context, server.host, deadline);
    return session;
}

void sign_in_with_xoauth2(ImapSession& session, const ServerEndpoint& server) {
    std::string response = xoauth2_response(server.user, server.secret.view());
    const WipeOnExit wipe_response(response);
    std::string encoded = base64_encode(std::string_view(response));
    const WipeOnExit wipe_encoded(encoded);
    session.authenticate_xoauth2(encoded);
}

void sign_in(ImapSession& session, const ServerEndpoint& server) {
    if (session.state() == SessionState::authenticated) return;  // PREAUTH
    if (server.bearer_token)
        sign_in_with_xoauth2(session, server);
    else
        session.login(server.user, server.secret.view());
}

}  // namespace

ImapSession imap_connect(const ServerEndpoint& server, const ConnectOptions& options) {
    TlsOptions tls;
    tls.verify = !server.accept_invalid_certs;
    tls.extra_ca_file = options.extra_ca_file;
    const ossl::SslCtx context = make_tls_context(tls);
    std::optional<ImapSession> session;
    try {
        session.emplace(reach_server(server, context.get(), options));
    } catch (const ImapError& error) {
        throw connect_error_message(server, error);
    }
    try {
        sign_in(*session, server);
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

std::string xoauth2_response(std::string_view user, std::string_view token) {
    constexpr std::string_view auth = "\x01" "auth=Bearer ";
    std::string response;
    response.reserve(5 + user.size() + auth.size() + token.size() + 2);
    response.append("user=").append(user).append(auth).append(token).append("\x01\x01");
    return response;
}


}  // namespace tw::imap
