/*
 * Listens on a TCP port and passes each admitted connection, with the shared TLS context, to
 * serve_connection. Both start overloads end in the one that builds the State, moves the listening
 * socket into it and posts the first accept. From there accept_next and on_accept take turns on
 * accept_strand, holding the State by shared_ptr, so it can outlive the HttpsServer object.
 * Closing the book is what ends the loop: each turn checks it, and end_listener then closes the
 * acceptor.
 */
#include "remote/https_server.h"

#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/error.h"
#include "base/openssl.h"
#include "remote/server_state.h"

namespace tw::remote {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// After an accept error (out of descriptors, say) the loop waits this long
// before it accepts again, rather than spinning.
constexpr std::chrono::milliseconds kAcceptRetry{50};

[[noreturn]] void throw_unusable(std::string_view why) {
    throw Error("The certificate cannot be used: " + std::string(why), ossl::take_error_text());
}

// TLS 1.3 only, no client certificates, no ALPN, no session resumption
// (the viewer reconnects rarely, and tickets cost every handshake a write).
asio::ssl::context make_tls(std::string_view cert_der, std::string_view key_der) {
    asio::ssl::context tls(asio::ssl::context::tls_server);
    SSL_CTX* ctx = tls.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    // Lets OpenSSL free a connection's read and write buffers while they are empty, which saves
    // memory on idle connections.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

    // d2i_X509 moves cert_bytes past what it parsed, so the pointer must land exactly on the end.
    // A 900-byte certificate followed by 10 more bytes stops at 900 of 910 and is refused.
    const auto* cert_bytes = reinterpret_cast<const unsigned char*>(cert_der.data());
    ossl::X509Ptr cert(d2i_X509(nullptr, &cert_bytes, static_cast<long>(cert_der.size())));
    if (!cert || cert_bytes != reinterpret_cast<const unsigned char*>(cert_der.data() + cert_der.size())) {
        throw_unusable("it is not one X.509 certificate in DER form");
    }
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key_der.data());
    ossl::PKey key(d2i_AutoPrivateKey(nullptr, &key_bytes, static_cast<long>(key_der.size())));
    if (!key) throw_unusable("its private key cannot be read");
    // The context takes its own references to the certificate and key, so the local owners may
    // free theirs on return. The certificate goes in first so that the key can be matched against
    // it.
    if (SSL_CTX_use_certificate(ctx, cert.get()) != 1) throw_unusable("it is refused");
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        throw_unusable("the private key does not belong to it");
    }
    return tls;
}

std::string listen_failure(std::uint16_t port, const boost::system::error_code& error) {
    return "Could not listen on port " + std::to_string(port) + ": " + error.message();
}

void accept_next(const std::shared_ptr<HttpsServer::State>& state);

// Runs on accept_strand as the loop's last step, and balances the listener_started call in start.
void end_listener(HttpsServer::State& state) {
    boost::system::error_code ignored;
    state.acceptor.close(ignored);
    state.book.listener_ended();
}

// Admission before any TLS work: the local-network rule, then the caps and
// a handshake permit, none of which waits.
void admit(const std::shared_ptr<HttpsServer::State>& state, tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    // The peer may already have gone. Returning here, as at the refusals below, destroys the
    // socket and so closes it without a reply.
    if (error) return;
    if (state->options.lan_only && !state->options.is_local_peer(peer.address())) return;
    std::optional<ConnectionBook::Ticket> ticket = state->book.admit(peer.address());
    if (!ticket) return;
    // Small writes go out at once instead of waiting to be merged. A failure here is ignored, as
    // the connection works without the option.
    socket.set_option(tcp::no_delay(true), error);
    serve_connection(state, std::move(socket), peer, std::move(*ticket));
}

void on_accept(const std::shared_ptr<HttpsServer::State>& state, const boost::system::error_code& error,
               tcp::socket socket) {
    // Checked before the error, because the cancel in stop also arrives as one and would otherwise
    // start a retry wait.
    if (state->book.closed()) return end_listener(*state);
    if (error) {
        // The handler holds the timer itself, since destroying it on return would cancel the wait.
        auto timer = std::make_shared<asio::steady_timer>(state->accept_strand, kAcceptRetry);
        timer->async_wait([state, timer](const boost::system::error_code&) { accept_next(state); });
        return;
    }
    admit(state, std::move(socket));
    accept_next(state);
}

void accept_next(const std::shared_ptr<HttpsServer::State>& state) {
    if (state->book.closed()) return end_listener(*state);
    // Each accepted socket gets a strand of its own, so connections can run in parallel while each
    // one's handlers run one at a time. The completion is bound to accept_strand instead, which
    // keeps use of the acceptor on one strand.
    state->acceptor.async_accept(
        asio::make_strand(state->executor),
        asio::bind_executor(state->accept_strand, [state](const boost::system::error_code& error, tcp::socket socket) {
            on_accept(state, error, std::move(socket));
        }));
}

}  // namespace

HttpsServer::HttpsServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpsServer::~HttpsServer() { stop(kStopWait); }

// Takes an acceptor that is already open and bound. Every failure throws before the loop is
// posted, so a failed start leaves no accept running.
std::unique_ptr<HttpsServer> HttpsServer::start(asio::any_io_executor executor, tcp::acceptor acceptor,
                                                std::string_view cert_der, std::string_view key_der,
                                                ListenerOptions options, std::shared_ptr<RouteHandlers> routes) {
    if (options.lan_only && !options.is_local_peer) throw Error("The local-network rule is missing");
    if (!routes) throw Error("The server has no routes");
    // The certificate and key are checked here, before listen, so an unusable pair is reported
    // before a client can connect.
    auto state = std::make_shared<State>(executor, make_tls(cert_der, key_der), std::move(options), std::move(routes));

    boost::system::error_code error;
    const tcp::endpoint local = acceptor.local_endpoint(error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw Error(listen_failure(local.port(), error));
    // The listening socket moves onto the server's own strand.
    const tcp::acceptor::protocol_type protocol = local.protocol();
    // release gives up the descriptor without closing it, and assign hands the same listening
    // socket to the State's acceptor.
    const tcp::acceptor::native_handle_type handle = acceptor.release(error);
    if (!error) state->acceptor.assign(protocol, handle, error);
    if (error) throw Error(listen_failure(local.port(), error));
    // Read back from the socket, not from the caller: binding port 0 lets the system choose, and
    // port() then reports the choice.
    state->port = local.port();

    // Counted before the loop is posted, so that end_listener cannot run ahead of it.
    state->book.listener_started();
    asio::post(state->accept_strand, [state] { accept_next(state); });
    return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(state)));
}

std::unique_ptr<HttpsServer> HttpsServer::start(asio::any_io_executor executor, std::uint16_t port,
                                                std::string_view cert_der, std::string_view key_der,
                                                ListenerOptions options, std::shared_ptr<RouteHandlers> routes) {
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    // Must be set before bind to have effect. It allows a restart on the same port while old
    // connections still linger in TIME_WAIT.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), error);
    if (error == asio::error::address_in_use) {
        throw Error("Port " + std::to_string(port) + " is already in use by another program. Choose another port.");
    }
    if (error) throw Error(listen_failure(port, error));
    return start(std::move(executor), std::move(acceptor), cert_der, key_der, std::move(options), std::move(routes));
}

std::uint16_t HttpsServer::port() const noexcept { return state_->port; }

// The book closes before the cancel, so the aborted accept finds it closed and ends the loop; the
// other way round, the loop could accept again. The cancel is posted because the acceptor belongs
// to accept_strand. If the loop is in its retry wait, there is no accept to cancel, and
// accept_next sees the closed book when the timer fires.
bool HttpsServer::stop(std::chrono::milliseconds wait) {
    state_->book.close();
    asio::post(state_->accept_strand, [state = state_] {
        boost::system::error_code ignored;
        state->acceptor.cancel(ignored);
    });
    return state_->book.wait_until_ended(wait);
}

}  // namespace tw::remote
