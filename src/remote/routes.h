#pragma once
// The seam between the HTTP layer and the route handlers. The HTTP layer
// finds the route, judges the request from its headers (method, path
// parameters, query, content type, declared length, the token and, for the
// routes that need one, its session through session_alive), reads and
// checks the body, and only then hands the parsed request to handle(),
// which answers through its Responder, at once or later from any thread.
// /v1/hello is answered by the HTTP layer itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "records/remote.h"
#include "remote/event_feed.h"

namespace tw::remote {

// The remote address of an accepted connection.
using Peer = boost::asio::ip::tcp::endpoint;

enum class Route { hello, login, resume, logout, rpc, events, attachment, upload };

// A request's or reply's header lines, in the order sent.
class Headers {
public:
    void add(std::string name, std::string value);
    // The first value of `name`, compared without regard to case.
    std::optional<std::string_view> first(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& lines() const noexcept { return lines_; }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

using RequestRecord = std::variant<std::monostate, records::LoginReq, records::ResumeReq, records::LogoutReq>;

// A request that passed the HTTP layer's checks; what each route reads is
// filled in, the rest left empty.
struct Request {
    Route route = Route::hello;
    Peer peer;
    Headers headers;
    std::optional<std::string> token;    // bearer_token(headers)
    std::string command;                 // rpc: {cmd}, one of records::rpc_commands()
    std::int64_t attachment_id = 0;      // attachment: {id}
    std::uint64_t attachment_index = 0;  // attachment: {index}
    std::string upload_name;             // upload: the query's name, form-decoded
    std::string body;                    // rpc and upload: the raw body (JSON no deeper than 64 for rpc)
    RequestRecord record;                // login, resume; logout when it sent a body
};

struct Reply {
    unsigned status = 200;
    std::string content_type;  // none when empty
    Headers headers;           // further headers (x-file-name …)
    std::string body;
    // When set, the body is this open-ended stream of frames instead, sent
    // until the feed ends, the connection fails or the server stops.
    std::shared_ptr<EventFeed> stream;
};

// A one-shot answer to one request, usable from any thread and copyable so
// that it can travel in a std::function to the blocking pool. The first
// answer is sent; later ones are ignored. When the last copy ends without an
// answer the request gets 500 {"error": "The Host hit a problem"}, as when
// the blocking work failed.
class Responder {
public:
    using Send = std::function<void(Reply)>;
    explicit Responder(Send send);

    void answer(Reply reply) const;

private:
    struct Once;
    std::shared_ptr<Once> once_;
};

// A request body taken a piece at a time as it arrives (an upload), so that
// it is never held whole. The connection hands over one piece at a time and
// waits for it to be kept before it reads on. A sink dropped without
// `finish` (the client was cut off, the server stopped) discards whatever
// it kept.
class BodySink {
public:
    // Called once per piece, from any thread: none to go on, or the reply
    // that ends the request (its unread body closes the connection).
    using Kept = std::function<void(std::optional<Reply> refusal)>;

    virtual ~BodySink() = default;
    // Must not block or throw.
    virtual void write(std::string piece, Kept kept) = 0;
    // The whole body has arrived: answers the request. Must not block or
    // throw.
    virtual void finish(Responder respond) = 0;
};

// What a route makes of a request whose body it takes in pieces: the sink,
// or the reply that refuses it before any body byte is read.
using BodyStart = std::variant<std::shared_ptr<BodySink>, Reply>;

class RouteHandlers {
public:
    virtual ~RouteHandlers() = default;
    // Whether `token` names a live session. Called on a connection's task
    // before the body of a request on a route that needs a session is read:
    // it must answer at once (a look-up under a lock), never block.
    virtual bool session_alive(std::string_view token) = 0;
    // Serves one request of any route but hello. Must not block: blocking
    // work goes to the blocking pool and answers through `respond` from
    // there. Must not throw.
    virtual void handle(Request request, Responder respond) = 0;
    // For a request whose body is taken in pieces (an upload), once its
    // headers have passed and before any body byte is read or 100-continue
    // is sent: its sink or its refusal. `length` is the declared length.
    // Answers at once; must not throw. By default the route is signed out.
    virtual BodyStart open_body(const Request& request, std::uint64_t length);
};

// The stand-in until sign-in exists: no session is alive, and every route
// answers 401 {"error": "signed-out"}.
std::shared_ptr<RouteHandlers> signed_out_handlers();

}  // namespace tw::remote
