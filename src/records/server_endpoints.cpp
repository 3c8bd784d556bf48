#include "records/server_endpoints.h"

#include <utility>

namespace tw::records {
namespace {

ServerEndpoint endpoint_of(const Account& account, std::string host, std::uint16_t port, std::string security,
                           SecretText secret) {
    ServerEndpoint server;
    server.host = std::move(host);
    server.port = port;
    server.security = std::move(security);
    server.accept_invalid_certs = account.accept_invalid_certs;
    server.user = account.username;
    server.bearer_token = account.auth_type == "oauth2";
    server.secret = std::move(secret);
    return server;
}

}  // namespace

ServerEndpoint imap_endpoint(const Account& account, SecretText secret) {
    return endpoint_of(account, account.imap_host, account.imap_port, account.imap_security, std::move(secret));
}

ServerEndpoint smtp_endpoint(const Account& account, SecretText secret) {
    return endpoint_of(account, account.smtp_host, account.smtp_port, account.smtp_security, std::move(secret));
}

}  // namespace tw::records
