#pragma once
// The remote access server's listener and HTTP layer: TLS 1.3 on a TCP
// acceptor, admission of each connection before any TLS work (the
// local-network rule, a cap per peer address and in all, the handshake
// permits), HTTP/1.1 with keep-alive, the route table judged from the
// headers before a body is read, and a stop that waits until every
// connection has ended. The routes other than hello are served through
// the seam of remote/routes.h.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "remote/routes.h"

namespace tw::remote {

// How long each step of a connection may take. The defaults are the
// program's; tests shorten them.
struct Deadlines {
    std::chrono::milliseconds handshake{std::chrono::seconds(10)};
    // From the handshake, or from the first byte of a later request, to the
    // end of the request's headers.
    std::chrono::milliseconds request_headers{std::chrono::seconds(10)};
    // A body that makes no progress for this long ends the connection.
    std::chrono::milliseconds body_progress{std::chrono::seconds(30)};
    // Between a reply and the first byte of the next request.
    std::chrono::milliseconds keep_alive_idle{std::chrono::seconds(60)};
    // Each write of a reply.
    std::chrono::milliseconds write{std::chrono::seconds(30)};
    // An event stream's write that makes no progress for this long ends it.
    std::chrono::milliseconds stream_write{std::chrono::seconds(20)};
    // How often an event stream asks whether its session still stands.
    std::chrono::milliseconds stream_recheck{std::chrono::seconds(15)};
    // An event stream writes a heartbeat after this long without a frame.
    std::chrono::milliseconds stream_heartbeat{std::chrono::seconds(2)};
};

// Connections beyond these are closed at accept, before any TLS work.
struct ConnectionLimits {
    std::size_t handshakes = 32;  // running at once; the next waits for none
    std::size_t per_peer = 16;    // open connections of one IP address
    std::size_t total = 512;      // open connections in all
};

// The local-network rule (true: the address may connect when lan_only).
using LocalPeerRule = std::function<bool(const boost::asio::ip::address&)>;

struct ListenerOptions {
    bool lan_only = true;
    LocalPeerRule is_local_peer;  // required when lan_only
    Deadlines deadlines{};
    ConnectionLimits limits{};
};

// How long the program waits for a stopping server.
inline constexpr std::chrono::milliseconds kStopWait{std::chrono::seconds(5)};

class HttpsServer {
public:
    // Serves on `acceptor`, which is open and bound (listening or not: it is
    // made to listen). `cert_der` is the X.509 certificate in DER form,
    // `key_der` its private key in PKCS#8 DER form; neither is kept once the
    // TLS configuration is built. Every task runs on `executor`, which must
    // be a boost::asio::thread_pool's (get_executor(), as the program's run
    // time has it); the routes' blocking work is theirs to move elsewhere.
    // Returns at once. Throws tw::Error "The certificate cannot be used: …"
    // when the two do not make a TLS configuration (a key that does not
    // belong to the certificate included), or "Could not listen on port
    // {}: {}" when the acceptor cannot listen.
    static std::unique_ptr<HttpsServer> start(boost::asio::any_io_executor executor,
                                              boost::asio::ip::tcp::acceptor acceptor, std::string_view cert_der,
                                              std::string_view key_der, ListenerOptions options,
                                              std::shared_ptr<RouteHandlers> routes);

    // Binds 0.0.0.0 (IPv4 only) at `port` with SO_REUSEADDR, then as above;
    // port 0 takes a free port (see port()). Throws tw::Error "Port {} is
    // already in use by another program. Choose another port." when the
    // port is taken, "Could not listen on port {}: {}" with the system's
    // text for any other failure to bind.
    static std::unique_ptr<HttpsServer> start(boost::asio::any_io_executor executor, std::uint16_t port,
                                              std::string_view cert_der, std::string_view key_der,
                                              ListenerOptions options, std::shared_ptr<RouteHandlers> routes);

    // Stops as stop(kStopWait) does, unless stopped already.
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // The port the listener is bound to.
    std::uint16_t port() const noexcept;

    // Stops accepting, shuts every connection down (handshakes included)
    // and waits at most `wait` until the listener and every connection have
    // ended, so that the port can be bound again at once. True when all
    // ended in time. Later calls only wait again. Must not be called on a
    // thread of the executor's own pool with `wait` above zero unless the
    // pool has other threads.
    bool stop(std::chrono::milliseconds wait);

    struct State;  // shared with the listener's tasks

private:
    explicit HttpsServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace tw::remote
