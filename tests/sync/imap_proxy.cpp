/*
 * Relays IMAP between a TLS client and a plain loopback server, recording the client's lines on
 * the way. One thread accepts connections and starts a relay thread for each; a relay passes
 * client bytes through the line recorder before forwarding them, and server bytes through the
 * countdown of an armed cut. The recorded lines and the armed cut are shared by all threads under
 * one mutex, while unfinished lines and a running countdown belong to a single connection.
 * Shutdown goes through a pipe that every poll watches.
 */
#include "sync/imap_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <stdexcept>

namespace tw::test {
namespace {

ossl::SslCtx self_signed_context() {
    ossl::PKey key(EVP_EC_gen("P-256"));
    ossl::X509Ptr cert(X509_new());
    if (!key || !cert) throw std::runtime_error("cannot make the proxy's key");
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both limits are offsets in seconds from now: valid since an hour ago, which tolerates a
    // slightly late clock, and for one more day.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    // Points into the certificate, which keeps ownership; it must not be freed here. Using the
    // same name as issuer makes the certificate self-signed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("proxy"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers the fields set above. The return value is
    // the signature's length, with 0 for failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    ossl::SslCtx context(SSL_CTX_new(TLS_server_method()));
    if (!context || SSL_CTX_use_certificate(context.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        throw std::runtime_error("cannot set up the proxy's TLS");
    return context;
}

// Returns -1 when the connection fails; otherwise the caller owns the descriptor and closes it.
int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

// The zeroed address asks for port 0, so the system picks a free one and getsockname() tells
// which. The thread starts last, when everything it uses is set up.
ImapProxy::ImapProxy(std::uint16_t upstream_port) : upstream_port_(upstream_port), tls_(self_signed_context()) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(stop_pipe_) != 0)
        throw std::runtime_error("cannot listen for the proxy");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ImapProxy::~ImapProxy() {
    const char stop = 's';
    [[maybe_unused]] const auto ignored = ::write(stop_pipe_[1], &stop, 1);
    // The descriptors may be closed only after this join: serve() and its relays poll them until
    // they end, and serve() joins the relays before it returns.
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

// Hands out a copy made under the lock, so a caller can walk through it while relays go on
// recording.
std::vector<std::string> ImapProxy::commands() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ImapProxy::count_starting_with(const std::string& prefix) const {
    const auto lines = commands();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// Empties the record only. An armed cut stays armed, and a line still arriving is recorded once it
// is complete.
void ImapProxy::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void ImapProxy::cut_after(const std::string& marker, std::size_t server_bytes) {
    std::lock_guard lock(mutex_);
    cut_marker_ = marker;
    cut_bytes_ = server_bytes;
}

// Reads need not end at line ends: "a1 NO" followed by "OP\r\n" is kept in pending_line and
// recorded once, as "NOOP".
bool ImapProxy::note_client_bytes(ConnectionState& state, const char* data, std::size_t size) {
    state.pending_line.append(data, size);
    std::lock_guard lock(mutex_);
    bool cut_now = false;
    for (auto end = state.pending_line.find("\r\n"); end != std::string::npos;
         end = state.pending_line.find("\r\n")) {
        std::string line = state.pending_line.substr(0, end);
        state.pending_line.erase(0, end + 2);
        // The marker is compared with the whole line, tag included, and disarmed at the first
        // match on whichever connection sends it.
        if (cut_marker_ && line.find(*cut_marker_) != std::string::npos) {
            cut_marker_.reset();
            // The loop still finishes, so the line that triggers the cut is recorded although it
            // is not forwarded.
            if (cut_bytes_ == 0) cut_now = true;
            else state.cut_countdown = cut_bytes_;
        }
        // Everything up to the first space is dropped as the tag. Literal data is split the same
        // way: "Subject: hi" is recorded as "hi".
        const auto space = line.find(' ');
        lines_.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return cut_now;
}

// Each connection is relayed on a thread of its own, so that a client's
// second connection (an IDLE watcher beside its worker) is served at once.
void ImapProxy::serve() {
    std::vector<std::thread> relays;
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
        const int client = ::accept(listen_fd_, nullptr, nullptr);
        if (client < 0) continue;
        relays.emplace_back([this, client] {
            relay(client);
            ::close(client);
        });
    }
    // The stop pipe stays readable, so every relay sees it and ends.
    for (auto& thread : relays) thread.join();
}

// The caller closes client_fd after this returns, by which time the SSL object using it is gone.
void ImapProxy::relay(int client_fd) {
    ossl::Ssl ssl(SSL_new(tls_.get()));
    SSL_set_fd(ssl.get(), client_fd);
    if (SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    const int upstream = connect_loopback(upstream_port_);
    if (upstream < 0) return;
    ConnectionState state;
    char buffer[16384];
    for (bool open = true; open;) {
        // Bytes OpenSSL has already decrypted no longer make the socket readable; polling then
        // could wait forever, so they are read first.
        if (SSL_pending(ssl.get()) == 0) {
            pollfd fds[3] = {{client_fd, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || fds[2].revents != 0) break;
            if (fds[1].revents != 0) {
                const auto got = ::recv(upstream, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                auto size = static_cast<std::size_t>(got);
                if (state.cut_countdown) {
                    // With 10 bytes left, a chunk of 4 passes whole and leaves 6; a following
                    // chunk of 16 is trimmed to 6, is still written, and then ends the loop.
                    size = std::min(size, *state.cut_countdown);
                    *state.cut_countdown -= size;
                    open = *state.cut_countdown > 0;
                }
                if (size > 0 && SSL_write(ssl.get(), buffer, static_cast<int>(size)) <= 0) break;
                if (!open) break;
            }
            // Only the server had data; SSL_read would block here and hold up its further output.
            if (fds[0].revents == 0) continue;
        }
        const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (got <= 0) {
            if (SSL_get_error(ssl.get(), got) == SSL_ERROR_WANT_READ) continue;
            break;
        }
        // Recording comes before forwarding, so a command is in the list before the server can
        // answer it, and a cut at 0 bytes withholds the whole buffer.
        if (note_client_bytes(state, buffer, static_cast<std::size_t>(got))) break;
        if (!send_all(upstream, buffer, static_cast<std::size_t>(got))) break;
    }
    ERR_clear_error();
    ::close(upstream);
}

}  // namespace tw::test
