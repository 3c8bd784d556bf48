#pragma once
// A small HTTP listener standing in for the web servers that host pictures
// in mail, also as the web view's proxy: it answers every plain request with
// a 1 x 1 GIF and counts what arrives, telling plain HTTP requests from
// tunnels asked for with CONNECT (an https address, or an http one the web
// view upgraded) and TLS handshakes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class PictureServer {
public:
    // Listens on `address` (an IPv4 text) on a free port. Throws
    // std::runtime_error when the socket cannot be made.
    explicit PictureServer(const std::string& address);
    ~PictureServer();
    PictureServer(const PictureServer&) = delete;
    PictureServer& operator=(const PictureServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://<address>:<port>".
    std::string origin() const;
    int http_requests() const { return http_.load(); }
    int tls_handshakes() const { return tls_.load(); }
    int tunnels() const { return tunnels_.load(); }
    int all_requests() const { return http_requests() + tls_handshakes() + tunnels(); }
    // The request lines of everything asked so far (CONNECT included).
    std::vector<std::string> paths() const;

private:
    void serve();
    void answer(int client);

    std::string address_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> http_{0};
    std::atomic<int> tls_{0};
    std::atomic<int> tunnels_{0};
    mutable std::mutex paths_mutex_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

}  // namespace tw::test
