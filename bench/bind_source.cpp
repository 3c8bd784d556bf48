// Preloaded into a load tool (wrk, slowhttptest) that cannot choose its
// source address: each IPv4 connect() first binds the socket to the next
// address of TW_BIND_SOURCES, given as "FIRST/COUNT" ("127.0.9.1/50" is
// 127.0.9.1 to 127.0.9.50), in turn. So one tool's connections come from
// many loopback peers, as the server's per-peer cap expects of real ones.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Sources {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

Sources read_sources() {
    const char* text = std::getenv("TW_BIND_SOURCES");
    if (!text) return {};
    const std::string spec(text);
    const auto slash = spec.find('/');
    in_addr first{};
    if (slash == std::string::npos || inet_pton(AF_INET, spec.substr(0, slash).c_str(), &first) != 1) return {};
    return Sources{ntohl(first.s_addr), static_cast<std::uint32_t>(std::strtoul(spec.c_str() + slash + 1, nullptr, 10))};
}

using Connect = int (*)(int, const sockaddr*, socklen_t);

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    static const Sources sources = read_sources();
    static std::atomic<std::uint32_t> next{0};
    if (address && address->sa_family == AF_INET && sources.count > 0) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(sources.first + next++ % sources.count);
        // A socket bound already keeps its address; the failure is harmless.
        (void)::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }
    return real(fd, address, length);
}
