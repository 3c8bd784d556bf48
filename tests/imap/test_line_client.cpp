/*
 * Opens a blocking loopback TCP connection and exchanges CRLF lines over it, with plain socket
 * calls until a TLS session exists and through OpenSSL from then on. Received bytes gather in one
 * buffer from which whole lines are cut, so anything that arrives beyond a line waits for the next
 * read. The TLS upgrade works on the same descriptor and needs that buffer to be empty first.
 */
#include "imap/test_line_client.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>


namespace tw::test {
namespace {

constexpr int deadline_seconds = 10;

void set_deadlines(int fd) {
    timeval deadline{};
    deadline.tv_sec = deadline_seconds;
    // The limit applies to one socket call, not to a whole line. An expired call returns an error,
    // which receive_more() and write_line() turn into an exception. OpenSSL uses the same
    // descriptor, so the limit holds under TLS too.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
}

bool is_ip_literal(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

std::runtime_error tls_error(const std::string& what, SSL* ssl) {
    std::string reason = ossl::take_error_text();
    if (ssl != nullptr && SSL_get_verify_result(ssl) != X509_V_OK)
        reason += std::string(" (") +
                  X509_verify_cert_error_string(SSL_get_verify_result(ssl)) + ")";
    return std::runtime_error(what + ": " + reason);
}

}  // namespace

LineClient::LineClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    set_deadlines(fd_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when the constructor throws, so the descriptor has to be
        // closed here.
        close(fd_);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

LineClient::~LineClient() {
    // The session uses fd_, so it is released while the descriptor is still open. Left to member
    // destruction, it would go only after close().
    ssl_.reset();
    if (fd_ >= 0) close(fd_);
}

void LineClient::start_tls(const std::string& ca_file, const std::string& name) {
    // These bytes came in before the handshake, and read_line() would later return them as if they
    // had arrived under TLS.
    if (!buffer_.empty()) throw std::runtime_error("plaintext left over before TLS");
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_ || SSL_CTX_load_verify_locations(ctx_.get(), ca_file.c_str(), nullptr) != 1)
        throw tls_error("cannot load CA " + ca_file, nullptr);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) throw tls_error("SSL_new", nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    // An IP literal is matched against the certificate's address entries and is not sent as SNI,
    // which carries DNS names only.
    if (is_ip_literal(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else {
        // SSL_set_tlsext_host_name() spelled out: the macro casts C-style.
        SSL_ctrl(ssl_.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(name.c_str()));
        SSL_set1_host(ssl_.get(), name.c_str());
    }
    if (SSL_connect(ssl_.get()) != 1) throw tls_error("TLS handshake", ssl_.get());
}

void LineClient::write_line(const std::string& line) {
    const std::string data = line + "\r\n";
    std::size_t sent = 0;
    while (sent < data.size()) {
        const std::size_t left = data.size() - sent;
        const long n = ssl_ ? SSL_write(ssl_.get(), data.data() + sent, static_cast<int>(left))
                            : ::send(fd_, data.data() + sent, left, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("write failed");
        sent += static_cast<std::size_t>(n);
    }
}

std::size_t LineClient::receive_more() {
    char chunk[4096];
    const long n = ssl_ ? SSL_read(ssl_.get(), chunk, sizeof chunk)
                        : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed or timed out");
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

std::string LineClient::read_line() {
    // The search covers the whole buffer after each receive, so a CR and LF split between two
    // chunks are still found together.
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) receive_more();
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

}  // namespace tw::test
