#include "content/smtp/smtp_send.h"

#include <chrono>

#include "base/utf8.h"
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

SmtpSettings settings_for(const ServerEndpoint& server, const SmtpOptions& options, std::chrono::seconds wait_limit) {
    SmtpSettings settings;
    settings.transport = smtp_transport(server);
    if (settings.transport.security != SmtpSecurity::plain) settings.transport.extra_ca_file = options.extra_ca_file;
    settings.host = server.host;
    settings.port = server.port;
    settings.wait_limit = wait_limit;
    return settings;
}

std::string host_and_port(const ServerEndpoint& server) { return server.host + ":" + std::to_string(server.port); }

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

void smtp_send(const ServerEndpoint& server, const BuiltMessage& message, const SmtpOptions& options) {
    if (message.recipients.empty()) throw Error("Add at least one recipient");
    SmtpSettings settings = settings_for(server, options, send_wait_limit);
    if (!server.secret.empty()) settings.credentials = SmtpCredentials{server.user, &server.secret, server.bearer_token};
    const SmtpEnvelope envelope = envelope_for(message);
    const std::string& data = message.raw_without_bcc ? *message.raw_without_bcc : message.raw;
    if (SmtpResult failure = smtp_deliver(settings, envelope, data)) throw smtp_refused_error(failure->text);
}

void smtp_check(const ServerEndpoint& server, const SmtpOptions& options) {
    SmtpSettings settings = settings_for(server, options, check_wait_limit);
    settings.credentials = SmtpCredentials{server.user, &server.secret, false};
    const SmtpResult failure = smtp_connect_test(settings);
    if (!failure) return;
    if (failure->unreachable) throw Error("could not reach " + host_and_port(server));
    throw Error(host_and_port(server) + " (" + failure->text + ")");
}

}  // namespace tw::content
