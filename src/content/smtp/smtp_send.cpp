#include "content/smtp/smtp_send.h"

#include <chrono>

#include "content/names/utf8.h"
#include "content/smtp/smtp_client.h"
#include "content/smtp/smtp_transport.h"

namespace tw::content {
namespace {

constexpr std::chrono::seconds send_wait_limit{90};
constexpr std::chrono::seconds check_wait_limit{25};

bool is_envelope_char(char32_t c) {
    if (utf8::is_white_space(c) || utf8::is_control(c)) return false;
    switch (c) {
        case '<': case '>': case '(': case ')': case ',': case ';': case ':': case '\\': case '"':
        case '[': case ']': case 0xFFFD:
            return false;
        default:
            return true;
    }
}

SmtpEndpoint endpoint_for(const records::Account& account, std::chrono::seconds wait_limit) {
    SmtpEndpoint endpoint;
    endpoint.transport = smtp_transport(account);
    endpoint.host = account.smtp_host;
    endpoint.port = account.smtp_port;
    endpoint.wait_limit = wait_limit;
    return endpoint;
}

SmtpEnvelope envelope_for(const BuiltMessage& message) {
    if (!is_envelope_address(message.from)) throw Error("The account's email address is not valid");
    for (const std::string& recipient : message.recipients) {
        if (!is_envelope_address(recipient)) throw Error("\"" + recipient + "\" is not a valid email address");
    }
    return {message.from, message.recipients};
}

}  // namespace

bool is_envelope_address(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
    if (text.find('@', at + 1) != std::string_view::npos) return false;
    if (!utf8::is_valid(text)) return false;
    for (char32_t c : utf8::decode(text)) {
        if (!is_envelope_char(c)) return false;
    }
    return true;
}

Error smtp_refused_error(const std::string& client_error) {
    return Error("The mail server refused the message: " + client_error);
}

void smtp_send(const records::Account& account, const std::string& secret, const BuiltMessage& message) {
    if (message.recipients.empty()) throw Error("Add at least one recipient");
    SmtpEndpoint endpoint = endpoint_for(account, send_wait_limit);
    if (!secret.empty()) endpoint.credentials = SmtpCredentials{account.username, secret, account.auth_type == "oauth2"};
    const SmtpEnvelope envelope = envelope_for(message);
    const std::string& data = message.raw_without_bcc ? *message.raw_without_bcc : message.raw;
    if (SmtpResult failure = smtp_deliver(endpoint, envelope, data)) throw smtp_refused_error(*failure);
}

void smtp_check(const records::Account& account, const std::string& password) {
    SmtpEndpoint endpoint = endpoint_for(account, check_wait_limit);
    endpoint.credentials = SmtpCredentials{account.username, password, false};
    if (SmtpResult failure = smtp_connect_test(endpoint))
        throw Error(account.smtp_host + ":" + std::to_string(account.smtp_port) + " (" + *failure + ")");
}

}  // namespace tw::content
