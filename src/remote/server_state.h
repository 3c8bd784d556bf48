#pragma once
// What a running server's tasks share: the TLS configuration, the options,
// the routes, the acceptor on its strand and the book of connections.
// Internal to the listener and the HTTP layer.
#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "remote/connection_book.h"
#include "remote/https_server.h"

namespace tw::remote {

// Every connection runs on a strand of the thread pool's executor, named by
// its concrete type: type-erased executors cost each operation copies of
// shared state.
using PoolExecutor = boost::asio::thread_pool::executor_type;
using StrandExecutor = boost::asio::strand<PoolExecutor>;
using ConnectionSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, StrandExecutor>;

struct HttpsServer::State {
    State(PoolExecutor executor_, boost::asio::ssl::context tls_, ListenerOptions options_,
          std::shared_ptr<RouteHandlers> routes_)
        : executor(std::move(executor_)),
          tls(std::move(tls_)),
          options(std::move(options_)),
          routes(std::move(routes_)),
          accept_strand(boost::asio::make_strand(executor)),
          acceptor(accept_strand),
          book(options.limits) {}

    PoolExecutor executor;
    boost::asio::ssl::context tls;
    const ListenerOptions options;
    const std::shared_ptr<RouteHandlers> routes;
    StrandExecutor accept_strand;
    boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, StrandExecutor> acceptor;  // on accept_strand only
    std::uint16_t port = 0;
    ConnectionBook book;
};

// Serves one admitted connection on a strand of its own: the TLS handshake
// within its deadline, then HTTP/1.1 requests until either side closes, a
// deadline passes or the server stops. Returns at once.
void serve_connection(std::shared_ptr<HttpsServer::State> state, ConnectionSocket socket, Peer peer,
                      ConnectionBook::Ticket ticket);

}  // namespace tw::remote
