/*
 * Decides in two steps whether a request may reach its handler. judge_head works from the request
 * line and headers before the body is read: it finds the row in kRoutes, then checks method,
 * parameters, framing, declared length, content type and token, and the first failure becomes the
 * reply. The AdmittedHead it returns carries the body limit and the body's use to admit_body,
 * which turns the read body into a record or keeps it as bytes. A refusal also tells whether a
 * body is still to come on the connection.
 */
#include "remote/route_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "base/ascii_text.h"
#include "base/json_text.h"
#include "base/white_space.h"
#include "records/codec.h"
#include "records/rpc.h"
#include "remote/replies.h"

namespace tw::remote {
namespace {

// How judge_token treats the bearer token of a route. Only the last two can refuse, both with 401.
enum class TokenRule {
    ignored,   // not looked at
    optional,  // taken when present
    present,   // must be there; its session is the handler's business
    session,   // must name a live session
};

// One row of the table. A segment "*" stands for one non-empty path
// parameter.
struct RouteRow {
    Route route;
    std::array<std::string_view, 3> segments;  // after "/v1/"; empty ones unused
    std::string_view method;
    std::uint64_t body_limit;
    BodyUse body_use;
    TokenRule token;
};

// No two rows fit the same path, so their order does not matter. The number of "*" in a row must
// agree with the params that read_target indexes for its route.
constexpr std::array<RouteRow, 8> kRoutes{{
    {Route::hello, {"hello"}, "GET", kDefaultBodyLimit, BodyUse::ignored, TokenRule::ignored},
    {Route::login, {"login"}, "POST", kDefaultBodyLimit, BodyUse::login, TokenRule::optional},
    {Route::resume, {"resume"}, "POST", kDefaultBodyLimit, BodyUse::resume, TokenRule::ignored},
    {Route::logout, {"logout"}, "POST", kDefaultBodyLimit, BodyUse::logout, TokenRule::present},
    {Route::rpc, {"rpc", "*"}, "POST", kRpcBodyLimit, BodyUse::command, TokenRule::session},
    {Route::events, {"events"}, "GET", kDefaultBodyLimit, BodyUse::ignored, TokenRule::session},
    {Route::attachment, {"attachment", "*", "*"}, "GET", kDefaultBodyLimit, BodyUse::ignored, TokenRule::session},
    {Route::upload, {"upload"}, "POST", kUploadBodyLimit, BodyUse::raw, TokenRule::session},
}};

// Keeps empty segments, so the result has at least one: "rpc/" gives "rpc" and "", and "hello/"
// has two segments and so misses the hello row. The views point into `path`'s text.
std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    while (true) {
        const std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return segments;
        path.remove_prefix(slash + 1);
    }
}

// The row the path names and its parameters, or none.
const RouteRow* match_path(std::string_view path, std::vector<std::string_view>& params) {
    constexpr std::string_view kPrefix = "/v1/";
    if (!path.starts_with(kPrefix)) return nullptr;
    const std::vector<std::string_view> segments = split_segments(path.substr(kPrefix.size()));
    for (const RouteRow& row : kRoutes) {
        const auto used = static_cast<std::size_t>(
            std::count_if(row.segments.begin(), row.segments.end(), [](std::string_view s) { return !s.empty(); }));
        // Equal counts make indexing both lists up to `used` valid, and turn away paths that are
        // longer or shorter than the row.
        if (segments.size() != used) continue;
        // An earlier row may have left a parameter behind before it failed.
        params.clear();
        bool fits = true;
        for (std::size_t i = 0; i < used && fits; ++i) {
            if (row.segments[i] == "*") {
                // "/v1/rpc/" ends in an empty segment and therefore names no route. Parameters are
                // taken as written, with no percent-decoding here.
                fits = !segments[i].empty();
                params.push_back(segments[i]);
            } else {
                fits = segments[i] == row.segments[i];
            }
        }
        if (fits) return &row;
    }
    return nullptr;
}

// A decimal number with an optional sign ("+" always, "-" when signed), as
// the path parameters are written; nothing else in the text.
template <class Int>
std::optional<Int> parse_integer(std::string_view text) {
    // std::from_chars does not accept a "+", so it is removed first. The check after it keeps
    // "+-5" from being read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty() || text.front() == '+' || (text.front() == '-' && !std::is_signed_v<Int>)) return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both conditions are needed: the error reports a number too large for Int, and the end
    // position catches trailing text such as "12x".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// For refusals made before the body is read; the framing says whether one follows.
Refusal refuse(Reply reply, const BodyFraming& framing) { return Refusal{std::move(reply), framing.body_follows()}; }

Reply empty_reply(unsigned status) {
    Reply reply;
    reply.status = status;
    return reply;
}

// A Transfer-Encoding is understood only as one header saying "chunked".
bool transfer_encoding_understood(const Headers& headers) {
    // The lines are counted because a repeated header is refused even if each says "chunked". A
    // list such as "gzip, chunked" fails the comparison too.
    int lines = 0;
    bool chunked = false;
    for (const auto& [name, value] : headers.lines()) {
        if (ascii_lowercase(name) != "transfer-encoding") continue;
        ++lines;
        chunked = ascii_lowercase(trim(value)) == "chunked";
    }
    return lines == 0 || (lines == 1 && chunked);
}

// Fills the request's path parameters and query, or says why they fail.
std::optional<Refusal> read_target(const RouteRow& row, const std::vector<std::string_view>& params,
                                   std::string_view query, const BodyFraming& framing, Request& request) {
    // params[0] and params[1] exist here because match_path filled one for each "*" of the row.
    // Routes without a branch ignore their query.
    if (row.route == Route::rpc) {
        const auto commands = records::rpc_commands();
        if (std::find(commands.begin(), commands.end(), params[0]) == commands.end()) {
            return refuse(error_reply(404, "Unknown request"), framing);
        }
        request.command = std::string(params[0]);
    } else if (row.route == Route::attachment) {
        // The id is signed and the index is not: "/v1/attachment/-3/0" passes this check, while
        // "/v1/attachment/3/-1" gets 400.
        const auto id = parse_integer<std::int64_t>(params[0]);
        const auto index = parse_integer<std::uint64_t>(params[1]);
        if (!id || !index) return refuse(plain_refusal(400, "The attachment is not named by two numbers"), framing);
        request.attachment_id = *id;
        request.attachment_index = *index;
    } else if (row.route == Route::upload) {
        try {
            request.upload_name = records::read_upload_query(query).name;
        } catch (const records::ReadError& error) {
            return refuse(plain_refusal(400, std::string("The upload's query does not fit: ") + error.what()),
                          framing);
        }
    }
    return std::nullopt;
}

// The content-type rule of the route; the body use it leaves.
std::optional<Refusal> judge_content_type(const RouteRow& row, const Headers& headers, const BodyFraming& framing,
                                          BodyUse& use) {
    const std::optional<std::string_view> type = headers.first("content-type");
    const bool json = type && is_json_content_type(*type);
    use = row.body_use;
    if (row.body_use == BodyUse::login || row.body_use == BodyUse::resume) {
        if (!json) return refuse(plain_refusal(415, "The body must be JSON (Content-Type application/json)"), framing);
    } else if (row.body_use == BodyUse::logout) {
        // A logout may come without a content type, but one that is given must be JSON.
        if (type && !json) return refuse(plain_refusal(415, "The body must be JSON (Content-Type application/json)"),
                                         framing);
        // Without a type the body is not parsed, and the handler gets a request with no record
        // from it.
        if (!type) use = BodyUse::ignored;
    }
    return std::nullopt;
}

// Reads the token from request.headers, so the headers must have been moved into the request
// before the call.
std::optional<Refusal> judge_token(const RouteRow& row, const BodyFraming& framing, RouteHandlers& routes,
                                   Request& request) {
    if (row.token == TokenRule::ignored) return std::nullopt;
    request.token = bearer_token(request.headers);
    if (row.token == TokenRule::optional) return std::nullopt;
    // The session table is asked only under the `session` rule; under `present` a token of an
    // ended session passes, and the handler deals with it.
    if (!request.token || (row.token == TokenRule::session && !routes.session_alive(*request.token))) {
        return refuse(error_reply(401, "signed-out"), framing);
    }
    return std::nullopt;
}

// Checks in order of depth, syntax and shape, so each step can rely on the one before: 400 for
// text that is too deep or not JSON, 422 for JSON that does not fit Record. The refusals pass
// false because the body has already been read.
template <class Record>
std::variant<Request, Refusal> read_record(Request request, std::string_view body) {
    if (json_nests_deeper_than(body, kMaxBodyJsonDepth)) {
        // The 64 is written out here and does not follow kMaxBodyJsonDepth, so change both
        // together.
        return Refusal{plain_refusal(400, "The body nests deeper than 64 levels"), false};
    }
    JsonNode root;
    try {
        root = parse_json_text(body);
    } catch (const JsonTextError& error) {
        return Refusal{plain_refusal(400, std::string("The body is not JSON: ") + error.what()), false};
    }
    try {
        request.record = records::read_node<Record>(root);
    } catch (const records::ReadError& error) {
        return Refusal{plain_refusal(422, std::string("The body does not fit the request: ") + error.what()), false};
    }
    return request;
}

}  // namespace

// The order of the checks decides which refusal a request with several faults gets. An unknown
// path is 404 whatever its method, and the token comes last, so the session table is not consulted
// for a request that fails earlier.
std::variant<AdmittedHead, Refusal> judge_head(std::string_view method, std::string_view target, Headers headers,
                                               const BodyFraming& framing, const Peer& peer, RouteHandlers& routes) {
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    // The case without "?" is split off because npos + 1 wraps to 0, which would make the whole
    // target the query.
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    std::vector<std::string_view> params;
    const RouteRow* row = match_path(path, params);
    if (!row) return refuse(empty_reply(404), framing);
    if (method != row->method) {
        Reply reply = empty_reply(405);
        reply.headers.add("Allow", std::string(row->method));
        return refuse(std::move(reply), framing);
    }

    AdmittedHead head;
    head.request.route = row->route;
    head.request.peer = peer;
    head.body_limit = row->body_limit;
    if (auto refusal = read_target(*row, params, query, framing, head.request)) return *std::move(refusal);
    if (!transfer_encoding_understood(headers)) {
        return Refusal{plain_refusal(400, "Only the chunked transfer coding is understood"), true};
    }
    // An upload's length is counted against its session's total before its
    // body is read, so it must be declared.
    if (row->body_use == BodyUse::raw && framing.chunked) {
        return Refusal{plain_refusal(411, "An upload must declare its length"), true};
    }
    // A length equal to the limit passes. A body without a declared length counts as 0 here, which
    // is why the limit also travels in the admitted head.
    if (framing.content_length.value_or(0) > row->body_limit) {
        return refuse(plain_refusal(413, "The body is longer than this request allows"), framing);
    }
    if (auto refusal = judge_content_type(*row, headers, framing, head.body_use)) return *std::move(refusal);
    // Moved only now, since the framing and content type checks above still read `headers`, while
    // judge_token below reads them from the request.
    head.request.headers = std::move(headers);
    if (auto refusal = judge_token(*row, framing, routes, head.request)) return *std::move(refusal);
    return head;
}

// Must get the head that judge_head returned for this same request, since body_use selects the
// record type. `request` is a reference into `head`, so each return needs its std::move to avoid a
// copy.
std::variant<Request, Refusal> admit_body(AdmittedHead head, std::string body) {
    Request& request = head.request;
    switch (head.body_use) {
    case BodyUse::ignored:
        return std::move(request);
    case BodyUse::login:
        return read_record<records::LoginReq>(std::move(request), body);
    case BodyUse::resume:
        return read_record<records::ResumeReq>(std::move(request), body);
    case BodyUse::logout:
        return read_record<records::LogoutReq>(std::move(request), body);
    case BodyUse::command:
        // A command's arguments are only checked for depth here and stay text in `body`. The
        // refusal is a JSON error, unlike the plain text of the record routes.
        if (json_nests_deeper_than(body, kMaxBodyJsonDepth)) return Refusal{error_reply(400, "Unexpected request"), false};
        break;
    case BodyUse::raw:
        break;
    }
    request.body = std::move(body);
    return std::move(request);
}

bool is_json_content_type(std::string_view value) {
    // Parameters after ";" are dropped and case is ignored: "Application/JSON; charset=utf-8"
    // counts as JSON, as does "application/problem+json", but "text/json" does not.
    const std::string type = ascii_lowercase(trim(value.substr(0, value.find(';'))));
    constexpr std::string_view kApplication = "application/";
    if (!type.starts_with(kApplication)) return false;
    const std::string_view subtype = std::string_view(type).substr(kApplication.size());
    return subtype == "json" || subtype.ends_with("+json");
}

Reply plain_refusal(unsigned status, std::string_view text) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = std::string(text);
    return reply;
}

}  // namespace tw::remote
