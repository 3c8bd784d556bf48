#pragma once
// A TLS-terminating proxy in front of a test server's plain IMAP port. It
// records every line the client sends, so that a test can read the commands
// exactly as they went out, and it can cut the connection at a chosen
// moment, as a failing network would.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/openssl.h"

namespace tw::test {

class ImapProxy {
public:
    // Listens on 127.0.0.1 (a free port) and forwards each connection to
    // 127.0.0.1:`upstream_port`. Its certificate is made up on the spot.
    explicit ImapProxy(std::uint16_t upstream_port);
    ~ImapProxy();
    ImapProxy(const ImapProxy&) = delete;
    ImapProxy& operator=(const ImapProxy&) = delete;

    std::uint16_t port() const { return port_; }

    // The client's command lines without their tags, in order, over every
    // connection so far (literal data included as lines).
    std::vector<std::string> commands() const;
    // How many command lines begin with `prefix`.
    std::size_t count_starting_with(const std::string& prefix) const;
    void clear();

    // Once: when the client sends a line holding `marker`, the connection is
    // closed after `server_bytes` more bytes from the server reached the
    // client (0: the line itself never reaches the server).
    void cut_after(const std::string& marker, std::size_t server_bytes);

private:
    // What one relayed connection keeps: the client's unfinished line and,
    // once its cut is armed, how many more server bytes it passes on.
    struct ConnectionState {
        std::string pending_line;
        std::optional<std::size_t> cut_countdown;
    };

    void serve();
    void relay(int client_fd);
    // Records the client's bytes; true when the armed cut is due now.
    bool note_client_bytes(ConnectionState& state, const char* data, std::size_t size);

    std::uint16_t upstream_port_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    ossl::SslCtx tls_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::optional<std::string> cut_marker_;
    std::size_t cut_bytes_ = 0;
};

}  // namespace tw::test
