#include "imap/stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "imap/errors.h"

namespace tw::imap {
namespace {

ImapError network_error(const std::string& what, int error) {
    return ImapError(ImapFailure::network, what + ": " + std::strerror(error));
}

ImapError timed_out() { return ImapError(ImapFailure::timeout, "the server did not answer in time"); }

ImapError closed() { return ImapError(ImapFailure::network, "the server closed the connection"); }

// A write to a connection the peer has closed raises SIGPIPE, which would end
// the program. OpenSSL writes with write(), so the signal is blocked for the
// calling thread during a write and a signal raised by it is taken back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool was_pending_ = false;
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

bool is_ip_literal(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

ImapError stopped() { return ImapError(ImapFailure::network, "stopped"); }

// Waits until `fd` is ready for `events`; false when the deadline passed.
// Throws "stopped" once `stop` (when given) is raised.
bool poll_until(int fd, short events, Clock::time_point deadline, const StopSignal* stop) {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
        const int n = poll(entries, 2, remaining_ms(deadline));
        if (n > 0 && entries[1].revents != 0) throw stopped();
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) throw network_error("waiting for the server", errno);
    }
}

// One attempt on one address; returns the connected socket or -1 with `error` set.
int try_address(const addrinfo& address, Clock::time_point deadline, const StopSignal* stop, int& error) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
    if (fd < 0) { error = errno; return -1; }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) { error = errno; close(fd); return -1; }
    try {
        if (!poll_until(fd, POLLOUT, deadline, stop)) { close(fd); throw timed_out(); }
    } catch (const ImapError&) {
        close(fd);
        throw;
    }
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) return fd;
    close(fd);
    return -1;
}

std::string tls_failure_reason(SSL* ssl) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        ERR_clear_error();
        return std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
    }
    std::string reason;
    while (const unsigned long code = ERR_get_error()) {
        if (!reason.empty()) continue;  // the first error is the cause
        const char* text = ERR_reason_error_string(code);
        reason = text != nullptr ? text : "unknown TLS error";
    }
    return reason.empty() ? "the connection closed during the TLS handshake" : reason;
}

// What one read from the socket may take in while reading ahead.
constexpr std::size_t tls_read_buffer_bytes = 128u << 10;

}  // namespace

ossl::SslCtx make_tls_context(const TlsOptions& options) {
    ERR_clear_error();
    ossl::SslCtx context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(context.get()) != 1)
        throw tw::Error(ossl::take_error_text());
    if (!options.extra_ca_file.empty() &&
        SSL_CTX_load_verify_locations(context.get(), options.extra_ca_file.c_str(), nullptr) != 1)
        throw tw::Error(ossl::take_error_text());
    SSL_CTX_set_verify(context.get(), options.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
    // A download is a long stream of records: reading ahead takes several at
    // once from the socket instead of a header and a body each.
    SSL_CTX_set_read_ahead(context.get(), 1);
    SSL_CTX_set_default_read_buffer_len(context.get(), tls_read_buffer_bytes);
    return context;
}

Stream Stream::connect(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                       SharedStopSignal stop) {
    if (stop && stop->raised()) throw stopped();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        const std::string reason = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
        throw ImapError(ImapFailure::network, "cannot resolve the host name: " + reason);
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd = try_address(*address, deadline, stop.get(), error);
        if (fd >= 0) return Stream(fd, std::move(stop));
        if (Clock::now() >= deadline) throw timed_out();
    }
    throw network_error("cannot connect", error);
}

Stream::Stream(Stream&& other) noexcept : fd_(other.fd_), stop_(std::move(other.stop_)), ssl_(std::move(other.ssl_)) {
    other.fd_ = -1;
}

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        ssl_.reset();
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        stop_ = std::move(other.stop_);
        ssl_ = std::move(other.ssl_);
        other.fd_ = -1;
    }
    return *this;
}

Stream::~Stream() {
    ssl_.reset();  // no close_notify: the session ends with LOGOUT or is dropped
    if (fd_ >= 0) close(fd_);
}

void Stream::wait_for(short events, Clock::time_point deadline) const {
    if (!poll_until(fd_, events, deadline, stop_.get())) throw timed_out();
}

void Stream::start_tls(SSL_CTX* context, const std::string& host, Clock::time_point deadline) {
    ERR_clear_error();
    ssl_.reset(SSL_new(context));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1)
        throw ImapError(ImapFailure::tls, ossl::take_error_text());
    const bool ip = is_ip_literal(host);
    if (!ip) {
        // SSL_set_tlsext_host_name spelled out: the macro casts C-style.
        SSL_ctrl(ssl_.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str()));
    }
    if (SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
        const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                           : SSL_set1_host(ssl_.get(), host.c_str());
        if (set != 1) throw ImapError(ImapFailure::tls, "cannot check the certificate against " + host);
    }
    SigpipeBlock no_sigpipe;
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(ssl_.get());
        if (result == 1) return;
        const int error = SSL_get_error(ssl_.get(), result);
        if (error == SSL_ERROR_WANT_READ) wait_for(POLLIN, deadline);
        else if (error == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, deadline);
        else throw ImapError(ImapFailure::tls, "TLS handshake failed (" + tls_failure_reason(ssl_.get()) + ")");
    }
}

void Stream::fail_tls_io(int result, const char* what) const {
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_ZERO_RETURN) throw closed();
    // A peer that closes without close_notify, as most servers do on LOGOUT.
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        throw closed();
    }
    if (error == SSL_ERROR_SYSCALL) {
        const int saved = errno;
        ERR_clear_error();
        if (saved == 0) throw closed();
        throw network_error(what, saved);
    }
    throw ImapError(ImapFailure::tls, std::string(what) + ": " + ossl::take_error_text());
}

std::size_t Stream::read_some(char* buffer, std::size_t size, Clock::time_point deadline) {
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            errno = 0;
            const int n = SSL_read(ssl_.get(), buffer, chunk);
            if (n > 0) return static_cast<std::size_t>(n);
            const int error = SSL_get_error(ssl_.get(), n);
            if (error == SSL_ERROR_WANT_READ) wait_for(POLLIN, deadline);
            else if (error == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, deadline);
            else fail_tls_io(n, "reading from the server");
            continue;
        }
        const ssize_t n = recv(fd_, buffer, static_cast<std::size_t>(chunk), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) throw closed();
        if (errno == EAGAIN || errno == EWOULDBLOCK) wait_for(POLLIN, deadline);
        else if (errno != EINTR) throw network_error("reading from the server", errno);
    }
}

void Stream::write_all(std::string_view bytes, Clock::time_point deadline) {
    SigpipeBlock no_sigpipe;
    while (!bytes.empty()) {
        const int chunk = bytes.size() > (1u << 30) ? (1 << 30) : static_cast<int>(bytes.size());
        if (ssl_) {
            ERR_clear_error();
            errno = 0;
            const int n = SSL_write(ssl_.get(), bytes.data(), chunk);
            if (n > 0) { bytes.remove_prefix(static_cast<std::size_t>(n)); continue; }
            const int error = SSL_get_error(ssl_.get(), n);
            if (error == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, deadline);
            else if (error == SSL_ERROR_WANT_READ) wait_for(POLLIN, deadline);
            else fail_tls_io(n, "writing to the server");
            continue;
        }
        const ssize_t n = send(fd_, bytes.data(), static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
        if (n >= 0) { bytes.remove_prefix(static_cast<std::size_t>(n)); continue; }
        if (errno == EAGAIN || errno == EWOULDBLOCK) wait_for(POLLOUT, deadline);
        else if (errno != EINTR) throw network_error("writing to the server", errno);
    }
}

}  // namespace tw::imap
