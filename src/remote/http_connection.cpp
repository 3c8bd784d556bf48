// One connection of the remote access server: the TLS handshake, then
// HTTP/1.1 requests, each judged from its headers before its body is read.
// The only file that holds Boost.Beast's HTTP code (it is slow to compile).
#include <algorithm>
#include <optional>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "remote/replies.h"
#include "remote/route_table.h"
#include "remote/server_state.h"

namespace tw::remote {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using TcpStream = beast::basic_stream<tcp, StrandExecutor>;

// A request's line and headers together may not pass this.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// What one connection buffers ahead of the parser.
constexpr std::size_t kReadBufferLimit = 64 * 1024;
// What a body taken in pieces gathers before it hands them on: a TLS
// record at a time would cost a trip to the blocking pool per 16 KiB.
constexpr std::size_t kSinkPieceSize = 256 * 1024;
// How long a closing connection waits for the peer's own close after its
// last reply, so that the reply is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{1000};

// A string body that grows with the bytes that arrive instead of reserving
// the declared length up front: a request that declares 40 MiB and sends
// nothing costs nothing.
struct GrowingStringBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            const std::size_t at = body_.size();
            const std::size_t size = asio::buffer_size(buffers);
            body_.resize(at + size);
            ec = {};
            return asio::buffer_copy(asio::buffer(body_.data() + at, size), buffers);
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

bool is_http_fault(const error_code& error) {
    return error.category() == make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

bool safe_header_text(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<std::uint64_t> to_std(const boost::optional<std::uint64_t>& value) {
    if (!value) return std::nullopt;
    return *value;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<HttpsServer::State> state, ConnectionSocket socket, Peer peer,
               ConnectionBook::Ticket ticket)
        : state_(std::move(state)),
          stream_(std::move(socket), state_->tls),
          peer_(std::move(peer)),
          ticket_(std::move(ticket)),
          buffer_(kReadBufferLimit),
          recheck_(stream_.get_executor()),
          heartbeat_(stream_.get_executor()) {}

    void start() {
        ticket_.on_stop([weak = weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->end();
            });
        });
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

private:
    TcpStream& tcp() { return beast::get_lowest_layer(stream_); }
    const Deadlines& deadlines() const { return state_->options.deadlines; }
    bool stopping() const { return state_->book.closed(); }

    void handshake() {
        if (stopping()) return end();
        tcp().expires_after(deadlines().handshake);
        stream_.async_handshake(asio::ssl::stream_base::server,
                                [self = shared_from_this()](const error_code& error) { self->on_handshake(error); });
    }

    void on_handshake(const error_code& error) {
        ticket_.handshake_done();
        if (error) return end();
        read_head();
    }

    // Between requests the connection may stay idle up to its own deadline;
    // the next request's headers are timed from its first bytes, which
    // usually bring the whole of them.
    void await_next_request() {
        if (stopping()) return end();
        if (buffer_.size() > 0) return read_head();
        new_head();
        tcp().expires_after(deadlines().keep_alive_idle);
        http::async_read_some(stream_, buffer_, *head_, [self = shared_from_this()](const error_code& error, std::size_t) {
            if (error || self->head_->is_header_done()) return self->on_head(error);
            self->read_rest_of_head();
        });
    }

    void read_head() {
        if (stopping()) return end();
        new_head();
        read_rest_of_head();
    }

    void new_head() {
        head_.emplace();
        head_->header_limit(kHeaderLimit);
        head_->body_limit(boost::none);  // the route judges the declared length
    }

    void read_rest_of_head() {
        tcp().expires_after(deadlines().request_headers);
        http::async_read_header(stream_, buffer_, *head_,
                                [self = shared_from_this()](const error_code& error, std::size_t) {
                                    self->on_head(error);
                                });
    }

    void on_head(const error_code& error) {
        if (error && is_http_fault(error)) {
            keep_alive_ = false;
            return send(plain_refusal(400, "The request's line or headers are malformed or too long"), false);
        }
        if (error) return end();
        const auto& message = head_->get();
        keep_alive_ = message.keep_alive();
        Headers headers;
        for (const auto& line : message) headers.add(std::string(line.name_string()), std::string(line.value()));
        const BodyFraming framing{to_std(head_->content_length()), head_->chunked()};
        auto verdict =
            judge_head(message.method_string(), message.target(), std::move(headers), framing, peer_, *state_->routes);
        if (auto* refusal = std::get_if<Refusal>(&verdict)) return send(std::move(refusal->reply), !refusal->close);
        admitted_.emplace(std::move(std::get<AdmittedHead>(verdict)));
        if (admitted_->body_use == BodyUse::raw) {
            if (auto refusal = open_sink(framing.content_length.value_or(0))) {
                admitted_.reset();
                return send(std::move(*refusal), !framing.body_follows());
            }
            if (!framing.body_follows()) return finish_sink();
        } else if (!framing.body_follows()) {
            return answer(admit_body(std::move(*admitted_), {}));
        }
        if (beast::iequals(message[http::field::expect], "100-continue")) return send_continue();
        read_body();
    }

    // The client waits for this before it sends a large body: it comes only
    // once the headers have passed.
    void send_continue() {
        continue_.emplace(http::status::continue_, 11);
        tcp().expires_after(deadlines().write);
        http::async_write(stream_, *continue_, [self = shared_from_this()](const error_code& error, std::size_t) {
            if (error) return self->end();
            self->read_body();
        });
    }

    void read_body() {
        body_.emplace(std::move(*head_));
        head_.reset();
        body_->body_limit(admitted_->body_limit);
        if (sink_) {
            body_->get().body().reserve(first_piece_size());
            error_code failed;
            tcp().socket().non_blocking(true, failed);
            read_without_waiting_ = !failed;
        }
        read_body_some();
    }

    // Every piece of the body must come within the progress deadline.
    void read_body_some() {
        if (stopping()) return end();
        tcp().expires_after(deadlines().body_progress);
        reading_ = true;
        http::async_read_some(stream_, buffer_, *body_, [self = shared_from_this()](const error_code& error, std::size_t) {
            self->reading_ = false;
            self->on_body(error);
        });
    }

    void on_body(const error_code& error) {
        if (refusal_) return refuse_body();
        if (error == http::error::body_limit) {
            sink_.reset();
            return send(plain_refusal(413, "The body is longer than this request allows"), false);
        }
        if (error && is_http_fault(error)) {
            sink_.reset();
            return send(plain_refusal(400, "The body's framing is malformed"), false);
        }
        if (error) return end();
        if (sink_) return hand_piece_to_sink();
        if (!body_->is_done()) return read_body_some();
        std::string body = std::move(body_->get().body());
        body_.reset();
        answer(admit_body(std::move(*admitted_), std::move(body)));
    }

    // What the first piece may gather, so that it never grows by copies.
    std::size_t first_piece_size() const {
        const std::size_t most = kSinkPieceSize + kReadBufferLimit;
        const auto declared = body_->content_length();
        return declared ? static_cast<std::size_t>(std::min<std::uint64_t>(*declared, most)) : most;
    }

    // The route's sink for a body taken in pieces, or its refusal.
    std::optional<Reply> open_sink(std::uint64_t length) {
        try {
            BodyStart start = state_->routes->open_body(admitted_->request, length);
            if (auto* refusal = std::get_if<Reply>(&start)) return std::move(*refusal);
            sink_ = std::get<std::shared_ptr<BodySink>>(std::move(start));
            if (sink_) return std::nullopt;
        } catch (...) {
        }
        return error_reply(500, kHostProblemText);
    }

    // The bytes read so far go to the sink a piece at a time, and the next
    // piece is read while the sink keeps the last: one piece ahead at most,
    // so a slow disk slows the client instead of filling memory.
    void hand_piece_to_sink() {
        if (!read_arrived_body()) return;
        const bool done = body_->is_done();
        std::string& gathered = body_->get().body();
        if (!done && gathered.size() < kSinkPieceSize) return read_body_some();
        if (keeping_) return;  // on_piece_kept hands it on
        if (gathered.empty()) return done ? finish_sink() : read_body_some();
        std::string piece;
        piece.swap(gathered);
        if (!done) gathered.reserve(kSinkPieceSize + kReadBufferLimit);  // a read adds at most a buffer
        keeping_ = true;
        sink_->write(std::move(piece), [self = shared_from_this()](std::optional<Reply> refusal) {
            asio::post(self->stream_.get_executor(), [self, refusal = std::move(refusal)]() mutable {
                self->on_piece_kept(std::move(refusal));
            });
        });
        if (!done) read_body_some();
    }

    // Takes what has already arrived of the piece without waiting (the
    // socket does not block): a trip through the run time for every TLS
    // record costs more than the record's own decryption. False when that
    // ended the request.
    bool read_arrived_body() {
        error_code error;
        while (read_without_waiting_ && !body_->is_done() && body_->get().body().size() < kSinkPieceSize) {
            http::read_some(stream_, buffer_, *body_, error);
            if (error) break;
        }
        if (!error || error == asio::error::would_block) return true;
        on_body(error);
        return false;
    }

    // A read under way is cut short by a refusal, whose reply then goes at
    // once: a client may wait for it before it sends the rest.
    void on_piece_kept(std::optional<Reply> refusal) {
        keeping_ = false;
        if (ended_ || !sink_) return;  // the request was answered meanwhile
        if (refusal) refusal_ = std::move(refusal);
        if (reading_) {
            error_code ignored;
            if (refusal_) tcp().socket().cancel(ignored);
            return;  // on_body goes on
        }
        if (refusal_) return refuse_body();
        hand_piece_to_sink();
    }

    void refuse_body() {
        sink_.reset();
        Reply refusal = std::move(*refusal_);
        refusal_.reset();
        send(std::move(refusal), false);
    }

    void finish_sink() {
        body_.reset();
        admitted_.reset();
        std::shared_ptr<BodySink> sink = std::move(sink_);
        sink_.reset();
        sink->finish(responder());
    }

    Responder responder() {
        return Responder([self = shared_from_this()](Reply reply) {
            asio::post(self->stream_.get_executor(),
                       [self, reply = std::move(reply)]() mutable { self->send(std::move(reply), true); });
        });
    }

    void answer(std::variant<Request, Refusal> verdict) {
        admitted_.reset();
        if (auto* refusal = std::get_if<Refusal>(&verdict)) return send(std::move(refusal->reply), !refusal->close);
        Request request = std::move(std::get<Request>(verdict));
        if (request.route == Route::hello) return send(handle_hello(), true);
        Responder respond = responder();
        try {
            state_->routes->handle(std::move(request), respond);
        } catch (...) {
            respond.answer(error_reply(500, kHostProblemText));
        }
    }

    void send(Reply reply, bool may_keep_alive) {
        if (ended_) return;
        if (reply.stream) return start_stream(std::move(reply));
        keep_alive_ = keep_alive_ && may_keep_alive && !stopping();
        reply_ = {};
        reply_.version(11);
        reply_.result(reply.status);
        if (!reply.content_type.empty()) reply_.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers.lines()) {
            if (!name.empty() && safe_header_text(name) && safe_header_text(value)) reply_.insert(name, value);
        }
        reply_.body() = std::move(reply.body);
        reply_.keep_alive(keep_alive_);
        reply_.prepare_payload();
        tcp().expires_after(deadlines().write);
        http::async_write(stream_, reply_, [self = shared_from_this()](const error_code& error, std::size_t) {
            if (error) return self->end();
            if (!self->keep_alive_) return self->close_after_reply();
            self->await_next_request();
        });
    }

    // Says goodbye in TLS and gives the peer a moment to read the reply and
    // close its side, so that unread bytes of its own do not reset it.
    void close_after_reply() {
        tcp().expires_after(std::min(kLinger, deadlines().write));
        stream_.async_shutdown([self = shared_from_this()](const error_code& error) {
            if (!error || error == beast::error::timeout) return self->end();
            self->discard_until_peer_closes();
        });
    }

    // A peer still sending the body of a refused request makes the TLS
    // goodbye fail on its next record. Closing then, with its bytes unread,
    // would reset the connection and could take the refusal with it before
    // the peer reads it, so what it still sends is read as it comes and
    // thrown away, undeciphered, until it closes or the moment is over.
    void discard_until_peer_closes() {
        error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        read_and_discard();
    }

    void read_and_discard() {
        buffer_.clear();
        tcp().async_read_some(buffer_.prepare(kReadBufferLimit),
                              [self = shared_from_this()](const error_code& error, std::size_t) {
                                  if (error) return self->end();
                                  self->read_and_discard();
                              });
    }

    // An event stream: the head, then one chunk per frame until the feed
    // ends, a write stalls, the session is found gone or the server stops.
    // Nothing is read from the viewer meanwhile.
    void start_stream(Reply reply) {
        feed_ = std::move(reply.stream);
        keep_alive_ = false;
        stream_head_.version(11);
        stream_head_.result(reply.status);
        if (!reply.content_type.empty()) stream_head_.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers.lines()) {
            if (!name.empty() && safe_header_text(name) && safe_header_text(value)) stream_head_.insert(name, value);
        }
        stream_head_.keep_alive(false);
        stream_head_.chunked(true);
        stream_serializer_.emplace(stream_head_);
        writing_ = true;
        tcp().expires_after(deadlines().stream_write);
        http::async_write_header(stream_, *stream_serializer_,
                                 [self = shared_from_this()](const error_code& error, std::size_t) {
                                     self->on_stream_write(error);
                                 });
        recheck_session(std::chrono::milliseconds(0));
    }

    // Asks after `delay` whether the session still stands, then every
    // recheck period; the first look is due at once, since the session may
    // have ended while the head was on its way.
    void recheck_session(std::chrono::milliseconds delay) {
        recheck_.expires_after(delay);
        recheck_.async_wait([self = shared_from_this()](const error_code& error) {
            if (error || self->ended_ || !self->feed_) return;
            if (!self->feed_->session_live()) return self->finish_stream();
            self->recheck_session(self->deadlines().stream_recheck);
        });
    }

    void pump() {
        if (ended_ || writing_ || finishing_ || !feed_) return;
        EventFeed::Step step = feed_->next();
        switch (step.kind) {
        case EventFeed::Step::Kind::frame: return write_frame(std::move(step.frame));
        case EventFeed::Step::Kind::end: return finish_stream();
        case EventFeed::Step::Kind::wait: break;
        }
        feed_->on_ready([weak = weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->pump();
            });
        });
    }

    void write_frame(std::string frame) {
        frame_ = std::move(frame);
        writing_ = true;
        tcp().expires_after(deadlines().stream_write);
        asio::async_write(stream_, http::make_chunk(asio::buffer(frame_)),
                          [self = shared_from_this()](const error_code& error, std::size_t) {
                              self->on_stream_write(error);
                          });
    }

    void on_stream_write(const error_code& error) {
        writing_ = false;
        if (error || ended_) return end();
        heartbeat_.expires_after(deadlines().stream_heartbeat);
        heartbeat_.async_wait([self = shared_from_this()](const error_code& expired) {
            if (expired || self->ended_ || self->writing_ || self->finishing_) return;
            self->write_frame(heartbeat_frame());
        });
        pump();
    }

    // A write still under way is cut short: a viewer that does not read
    // must not keep its stream past its session.
    void finish_stream() {
        if (ended_ || finishing_) return;
        finishing_ = true;
        feed_.reset();
        if (writing_) return end();
        heartbeat_.cancel();
        tcp().expires_after(deadlines().stream_write);
        asio::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](const error_code& error, std::size_t) {
            if (error) return self->end();
            self->close_after_reply();
        });
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        sink_.reset();  // a body cut off: the route discards what it kept
        tcp().close();
        recheck_.cancel();
        heartbeat_.cancel();
        feed_.reset();
        ticket_.end();
    }

    std::shared_ptr<HttpsServer::State> state_;
    beast::ssl_stream<TcpStream> stream_;
    const Peer peer_;
    ConnectionBook::Ticket ticket_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<GrowingStringBody>> body_;
    std::optional<AdmittedHead> admitted_;
    std::shared_ptr<BodySink> sink_;  // while a body taken in pieces arrives
    bool reading_ = false;            // a read of the body is under way
    bool keeping_ = false;            // a piece is with the sink
    std::optional<Reply> refusal_;    // the sink's, until the read under way ends
    bool read_without_waiting_ = false;  // the socket does not block
    std::optional<http::response<http::empty_body>> continue_;
    http::response<http::string_body> reply_;
    bool keep_alive_ = false;
    bool ended_ = false;
    // An event stream's, once its reply began.
    std::shared_ptr<EventFeed> feed_;
    http::response<http::empty_body> stream_head_;
    std::optional<http::response_serializer<http::empty_body>> stream_serializer_;
    std::string frame_;
    asio::steady_timer recheck_;
    asio::steady_timer heartbeat_;
    bool writing_ = false;
    bool finishing_ = false;
};

}  // namespace

void serve_connection(std::shared_ptr<HttpsServer::State> state, ConnectionSocket socket, Peer peer,
                      ConnectionBook::Ticket ticket) {
    std::make_shared<Connection>(std::move(state), std::move(socket), std::move(peer), std::move(ticket))->start();
}

}  // namespace tw::remote
