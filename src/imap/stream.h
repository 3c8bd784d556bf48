#pragma once
// A TCP connection to the server, optionally running TLS, in which every
// wait (connecting, the handshake, each read and write) ends at a deadline,
// so that a silent or half-open peer fails the call instead of blocking the
// thread for ever.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/openssl.h"
#include "base/stop_signal.h"

namespace tw::imap {

using Clock = std::chrono::steady_clock;

// How the server's certificate is checked.
struct TlsOptions {
    // Off only when the account accepts invalid certificates: then neither
    // the chain nor the host name is checked.
    bool verify = true;
    // A PEM file of further trusted roots, besides the system's (may be empty).
    std::string extra_ca_file;
};

// TLS settings for a client: the system's trusted roots, TLS 1.2 as the
// lowest version, no client certificate. Throws tw::Error with the TLS
// library's text when they cannot be made.
ossl::SslCtx make_tls_context(const TlsOptions& options);

class Stream {
public:
    // Connects to each address of `host` in turn until one accepts. Throws
    // ImapError (network, or timeout once `deadline` passes). Every wait of
    // the stream, this one's included, also ends when `stop` is raised: the
    // call then throws ImapError (network) "stopped".
    static Stream connect(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                          SharedStopSignal stop = {});

    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();

    // Runs the TLS handshake on the open connection, checking the
    // certificate against `host` when `context` verifies. Throws ImapError
    // (tls, network or timeout) with the reason.
    void start_tls(SSL_CTX* context, const std::string& host, Clock::time_point deadline);

    // Reads at least one byte into `buffer`. Throws ImapError (network when
    // the peer closed or the connection broke, timeout at the deadline).
    std::size_t read_some(char* buffer, std::size_t size, Clock::time_point deadline);

    // Writes all of `bytes`; throws like read_some.
    void write_all(std::string_view bytes, Clock::time_point deadline);

private:
    Stream(int fd, SharedStopSignal stop) : fd_(fd), stop_(std::move(stop)) {}
    void wait_for(short events, Clock::time_point deadline) const;
    [[noreturn]] void fail_tls_io(int result, const char* what) const;

    int fd_ = -1;
    SharedStopSignal stop_;
    ossl::Ssl ssl_;
};

}  // namespace tw::imap
