#pragma once
// What a running server's tasks share: the TLS configuration, the options,
// the routes, the acceptor on its strand and the book of connections.
// Internal to the listener and the HTTP layer.
#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include "remote/connection_book.h"
#include "remote/https_server.h"

namespace tw::remote {

struct HttpsServer::State {
    State(boost::asio::any_io_executor executor_, boost::asio::ssl::context tls_, ListenerOptions options_,
          std::shared_ptr<RouteHandlers> routes_)
        : executor(std::move(executor_)),
          tls(std::move(tls_)),
          options(std::move(options_)),
          routes(std::move(routes_)),
          accept_strand(boost::asio::make_strand(executor)),
          acceptor(accept_strand),
          book(options.limits) {}

    boost::asio::any_io_executor executor;
    boost::asio::ssl::context tls;
    const ListenerOptions options;
    const std::shared_ptr<RouteHandlers> routes;
    boost::asio::strand<boost::asio::any_io_executor> accept_strand;
    boost::asio::ip::tcp::acceptor acceptor;  // used on accept_strand only
    std::uint16_t port = 0;
    ConnectionBook book;
};

// Serves one admitted connection on a strand of its own: the TLS handshake
// within its deadline, then HTTP/1.1 requests until either side closes, a
// deadline passes or the server stops. Returns at once.
void serve_connection(std::shared_ptr<HttpsServer::State> state, boost::asio::ip::tcp::socket socket, Peer peer,
                      ConnectionBook::Ticket ticket);

}  // namespace tw::remote
