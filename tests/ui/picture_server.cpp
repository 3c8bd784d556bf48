/*
 * Runs one background thread that accepts connections on a port the kernel picks and answers them
 * one after another. The constructor binds and listens before it starts the thread, so a client
 * can connect as soon as the object exists. A connection raises at most one of the three counters,
 * and one that closes or falls silent before its headers end raises none. The counters are atomic
 * and the request lines sit behind a mutex, because a test reads both while the thread is running.
 */
#include "ui/picture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace tw::test {
namespace {

constexpr unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xf2,
                                  0x6a, 0x1b, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
                                  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
                                  0x3b};

// send() may take only part of the bytes, so the loop drops what went out and goes on with the
// rest. MSG_NOSIGNAL makes a peer that has closed an error return here instead of a SIGPIPE that
// would end the test process.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

PictureServer::PictureServer(const std::string& address) : address_(address) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    // No destructor runs for an object whose constructor threw, so the socket is closed here by
    // hand.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on " + address);
    }
    // Port 0 let the kernel choose, so the real number has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

PictureServer::~PictureServer() {
    // The thread must be joined before the listener is closed, or it could poll a descriptor that
    // is gone.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string PictureServer::origin() const { return "http://" + address_ + ":" + std::to_string(port_); }

std::vector<std::string> PictureServer::paths() const {
    std::lock_guard lock(paths_mutex_);
    return paths_;
}

// Polls with a short timeout so that the destructor's stop is seen promptly.
void PictureServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

void PictureServer::answer(int client) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        // Checked after the first bytes, since a handshake need not contain the blank line the
        // loop waits for.
        if (static_cast<unsigned char>(request[0]) == 0x16) {  // a TLS ClientHello
            ++tls_;
            return;
        }
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    {
        // The line is stored before a counter goes up, so a test that has seen the count also
        // finds the line.
        std::lock_guard lock(paths_mutex_);
        paths_.push_back(line);
    }
    if (line.starts_with("CONNECT ")) {
        ++tunnels_;
        write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    ++http_;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                             std::to_string(sizeof kGif) + "\r\nConnection: close\r\n\r\n";
    write_all(client, head);
    write_all(client, std::string_view(reinterpret_cast<const char*>(kGif), sizeof kGif));
}

}  // namespace tw::test
