#include "content/smtp/smtp_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "base/curl_handles.h"
#include "base/white_space.h"
#include "content/smtp/smtp_replies.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::string_view sign_in_missing = "the server did not complete the sign-in";
constexpr std::string_view extra_roots_unreadable = "the file of additional trusted certificates could not be read";
// Ample for any link a mail client sees, and small enough that the wait for
// the final reply covers only what the server has yet to read, not a whole
// message parked in the kernel's buffers.
constexpr int send_buffer_bytes = 128 * 1024;

// The state the callbacks share with the exchange.
struct Exchange {
    SmtpReplies replies;
    const std::string* extra_ca_file = nullptr;
    bool extra_roots_failed = false;
    bool sign_in_required = false;
    bool refused_unsigned = false;
    const std::string* data = nullptr;
    std::size_t sent = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

// Sees the exchange only for the server's replies; nothing is printed.
int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) return 0;
    try {
        static_cast<Exchange*>(user)->replies.feed(std::string_view(data, size));
    } catch (...) {
        // Losing a reply text only makes an error message poorer.
    }
    return 0;
}

// Reached only once the server took DATA: a session that should have
// signed in but did not stops here, before a byte of the message leaves.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->sign_in_required && !exchange->replies.signed_in()) {
        exchange->refused_unsigned = true;
        return CURL_READFUNC_ABORT;
    }
    const std::size_t n = std::min(size * count, exchange->data->size() - exchange->sent);
    exchange->data->copy(buffer, n, exchange->sent);
    exchange->sent += n;
    return n;
}

int on_socket(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &send_buffer_bytes, sizeof send_buffer_bytes);
    return CURL_SOCKOPT_OK;
}

// Adds the extra roots to the store curl has filled with the system's, so
// that both are trusted.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_context), exchange->extra_ca_file->c_str(),
                                      nullptr) == 1)
        return CURLE_OK;
    exchange->extra_roots_failed = true;
    return CURLE_SSL_CACERT_BADFILE;
}

std::string host_for_url(const std::string& host) {
    std::string text(trim(host));
    if (text.find(':') != std::string::npos && !text.starts_with("[")) text = "[" + text + "]";
    return text;
}

// The URL through curl's parser, so a host text cannot add a path, user or
// query; nothing when curl refuses the host.
CurlUrl server_url(const SmtpSettings& settings) {
    CurlUrl url(curl_url());
    const char* scheme = settings.transport.security == SmtpSecurity::implicit_tls ? "smtps" : "smtp";
    const std::string port = std::to_string(settings.port);
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, scheme, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host_for_url(settings.host).c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

void set_security(CURL* curl, const SmtpTransport& transport, Exchange& exchange) {
    const long use_ssl = transport.security == SmtpSecurity::starttls_required ? CURLUSESSL_ALL : CURLUSESSL_NONE;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, use_ssl);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const bool verify = !transport.accept_invalid_certs;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (!transport.extra_ca_file.empty()) {
        exchange.extra_ca_file = &transport.extra_ca_file;
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &exchange);
    }
}

// Each wait for the server is limited, never the transfer as a whole: the
// connection phase, every reply, and any stretch without progress.
void set_wait_limit(CURL* curl, std::chrono::seconds limit) {
    const long seconds = static_cast<long>(limit.count());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket);
}

// curl keeps copies of the texts it is given for as long as the handle
// lives, and frees them without wiping; the handle lives for one exchange.
void set_credentials(CURL* curl, const SmtpCredentials& credentials) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials.username.c_str());
    const char* secret = credentials.secret != nullptr ? credentials.secret->c_str() : "";
    if (credentials.oauth2) {
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, secret);
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
    } else {
        curl_easy_setopt(curl, CURLOPT_PASSWORD, secret);
    }
}

// A handle set up for the server, or nothing when curl cannot make one.
CurlHandle open_handle(const SmtpSettings& settings, const CurlUrl& url, Exchange& exchange) {
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return nullptr;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, exchange.error_buffer);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds on_debug only
    set_security(c, settings.transport, exchange);
    set_wait_limit(c, settings.wait_limit);
    if (settings.credentials) {
        set_credentials(c, *settings.credentials);
        exchange.sign_in_required = true;
    }
    return curl;
}

std::string failure_text(CURLcode code, const Exchange& exchange) {
    if (exchange.refused_unsigned) return std::string(sign_in_missing);
    if (exchange.extra_roots_failed) return std::string(extra_roots_unreadable);
    if (!exchange.replies.last_refusal().empty()) return exchange.replies.last_refusal();
    if (exchange.error_buffer[0] != '\0') return exchange.error_buffer;
    return curl_easy_strerror(code);
}

// True when no connection was made: the name did not resolve, every
// address refused, or the wait for the connection ran out.
bool never_connected(CURL* curl, CURLcode code) {
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT) return true;
    if (code != CURLE_OPERATION_TIMEDOUT) return false;
    curl_off_t connected_after = 0;
    return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after) == CURLE_OK && connected_after == 0;
}

SmtpResult run(CURL* curl, Exchange& exchange) {
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) return SmtpFailure{failure_text(code, exchange), never_connected(curl, code)};
    return std::nullopt;
}

SmtpFailure failure(std::string_view text) { return SmtpFailure{std::string(text), false}; }

}  // namespace

SmtpResult smtp_deliver(const SmtpSettings& settings, const SmtpEnvelope& envelope, const std::string& data) {
    Exchange exchange;
    exchange.data = &data;
    const CurlUrl url = server_url(settings);
    if (!url) return failure("the server name is not valid");
    const CurlHandle curl = open_handle(settings, url, exchange);
    if (!curl) return failure("the mail client could not start");
    const std::string from = "<" + envelope.mail_from + ">";
    CurlList recipients;
    for (const std::string& r : envelope.recipients)
        recipients.reset(curl_slist_append(recipients.release(), ("<" + r + ">").c_str()));
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &exchange);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    return run(curl.get(), exchange);
}

SmtpResult smtp_connect_test(const SmtpSettings& settings) {
    Exchange exchange;
    const CurlUrl url = server_url(settings);
    if (!url) return failure("the server name is not valid");
    const CurlHandle curl = open_handle(settings, url, exchange);
    if (!curl) return failure("the mail client could not start");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    if (SmtpResult failed = run(curl.get(), exchange)) return failed;
    if (exchange.sign_in_required && !exchange.replies.signed_in()) return failure(sign_in_missing);
    return std::nullopt;
}

}  // namespace tw::content
