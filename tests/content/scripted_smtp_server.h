#pragma once
// A one-connection SMTP server on loopback for what the real sink will not
// do: it offers no AUTH at all and takes mail from anyone, and it can fall
// silent after its greeting or read a message slowly. It records whether a
// whole message (ended by the lone dot) arrived.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace tw::test {

struct ScriptedBehaviour {
    bool silent_after_greeting = false;
    // Message data is read in small chunks with this pause between them.
    std::chrono::milliseconds pause_per_chunk{0};
};

class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(ScriptedBehaviour behaviour = {}) : behaviour_(behaviour) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (behaviour_.pause_per_chunk.count() > 0) {
            // A small window, so that the client cannot park the message in
            // socket buffers and must keep sending while it is read.
            const int size = 16 * 1024;
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedSmtpServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    bool message_completed() const { return completed_; }
    bool saw_auth() const { return saw_auth_; }

private:
    bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stop_) {
            if (poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }

    // One line (CRLF removed), or nothing when the peer went away.
    bool read_line(int fd, std::string& line, bool slow) {
        while (true) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            if (slow) std::this_thread::sleep_for(behaviour_.pause_per_chunk);
            char chunk[8192];
            if (!wait_readable(fd)) return false;
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void say(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

    void serve() {
        if (!wait_readable(listener_)) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        say(fd, "220 scripted ESMTP\r\n");
        std::string line;
        bool in_data = false;
        if (behaviour_.silent_after_greeting) {
            while (read_line(fd, line, false)) {
            }
        }
        while (read_line(fd, line, in_data && behaviour_.pause_per_chunk.count() > 0)) {
            if (in_data) {
                if (line == ".") {
                    in_data = false;
                    completed_ = true;
                    say(fd, "250 queued\r\n");
                }
                continue;
            }
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO") say(fd, "250-scripted\r\n250 8BITMIME\r\n");
            else if (verb == "AUTH") { saw_auth_ = true; say(fd, "502 no\r\n"); }
            else if (verb == "DATA") { in_data = true; say(fd, "354 go on\r\n"); }
            else if (verb == "QUIT") { say(fd, "221 bye\r\n"); break; }
            else say(fd, "250 ok\r\n");
        }
        close(fd);
    }

    ScriptedBehaviour behaviour_;
    std::string buffer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> completed_{false};
    std::atomic<bool> saw_auth_{false};
    std::thread thread_;
};

}  // namespace tw::test
