#pragma once
// The client side of the remote access server's tests: free and taken
// ports on 0.0.0.0, and a real TLS client (tls_probe.py, Python's ssl) that
// reads the served certificate or holds a keep-alive connection open.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/paths.h"

namespace tw::test {

// A socket of the test's own bound to 0.0.0.0 at a port the system chose.
class BoundPort {
public:
    explicit BoundPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, raw, length) != 0 || (listening && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, raw, &length) != 0)
            throw std::runtime_error("no port to bind");
        port_ = ntohs(address.sin_port);
    }
    ~BoundPort() { release(); }
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;

    std::uint16_t port() const { return port_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A port that was free a moment ago. The system picks it at random from
// some thirty thousand, so another program taking it during a test is as
// good as impossible.
inline std::uint16_t free_port() { return BoundPort(false).port(); }

// The probe's output, one line at a time, as it writes them.
class Probe {
public:
    Probe(const std::string& command, std::uint16_t port) {
        const std::string line = "python3 '" + (source_dir() / "tests/remote/tls_probe.py").string() + "' " +
                                 command + " " + std::to_string(port);
        pipe_ = ::popen(line.c_str(), "r");
        if (pipe_ == nullptr) throw std::runtime_error("the probe did not start");
    }
    ~Probe() {
        if (pipe_ != nullptr) ::pclose(pipe_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Waits for the next line; empty at the end of the output.
    std::string next_line() {
        std::array<char, 256> buffer{};
        if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe_) == nullptr) return "";
        std::string text = buffer.data();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    FILE* pipe_ = nullptr;
};

// The fingerprint of the certificate served on the port (as the viewer
// computes it), or "refused: <reason>".
inline std::string served_fingerprint(std::uint16_t port) { return Probe("fingerprint", port).next_line(); }

// A script of tests/remote run to its end: its exit status and output.
struct ScriptRun {
    int status = -1;
    std::string output;

    // Exited 0 after its last line, "all ok".
    bool all_ok() const { return status == 0 && output.find("all ok") != std::string::npos; }
};

// Runs `python3 tests/remote/<script> <args>`; `args` come quoted for the shell.
inline ScriptRun run_wire_script(const std::string& script, const std::string& args) {
    const std::string command = "python3 '" + (source_dir() / "tests/remote" / script).string() + "' " + args;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("the script did not start");
    ScriptRun run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) run.output += buffer.data();
    run.status = ::pclose(pipe);
    return run;
}

// A script of tests/remote started at once and held at its first read of
// the standard input until released: what takes it time to start (the
// interpreter, a handshake) is done before the moment it is released at.
class HeldScript {
public:
    HeldScript(const std::string& script, const std::string& args) {
        const std::string command =
            "python3 '" + (source_dir() / "tests/remote" / script).string() + "' " + args;
        pipe_ = ::popen(command.c_str(), "w");
        if (pipe_ == nullptr) throw std::runtime_error("the script did not start");
    }
    ~HeldScript() { finish(); }
    HeldScript(const HeldScript&) = delete;
    HeldScript& operator=(const HeldScript&) = delete;

    void release() {
        if (pipe_ == nullptr) return;
        std::fputs("go\n", pipe_);
        std::fflush(pipe_);
    }

    // Releases it when still held, waits for its end and answers its exit
    // status (-1 when it was already finished).
    int finish() {
        if (pipe_ == nullptr) return -1;
        const int status = ::pclose(pipe_);
        pipe_ = nullptr;
        return status;
    }

private:
    FILE* pipe_ = nullptr;
};

}  // namespace tw::test
