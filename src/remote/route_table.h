#pragma once
// The route table of the remote API and what the HTTP layer judges of a
// request: from its headers alone, before any body byte is read (route and
// method, path parameters, query, framing, declared length, content type,
// token and session), then from its whole body (JSON depth and syntax, the
// record's fit). No network here: the connection feeds it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "remote/routes.h"

namespace tw::remote {

inline constexpr std::uint64_t kDefaultBodyLimit = 1'048'576;  // 1 MiB
inline constexpr std::uint64_t kRpcBodyLimit = 41'943'040;     // 40 MiB
inline constexpr std::uint64_t kUploadBodyLimit = 52'428'800;  // 50 MiB
// JSON bodies nest no deeper than this before they are read into records.
inline constexpr std::size_t kMaxBodyJsonDepth = 64;

// How a route uses the body the HTTP layer reads for it.
enum class BodyUse {
    ignored,  // read within the limit and dropped
    login,    // a LoginReq
    resume,   // a ResumeReq
    logout,   // a LogoutReq when a content type came, else ignored
    command,  // raw, and JSON when not empty (rpc)
    raw,      // raw bytes (upload)
};

// What the headers tell about the body to come.
struct BodyFraming {
    std::optional<std::uint64_t> content_length;
    bool chunked = false;

    bool body_follows() const noexcept { return chunked || content_length.value_or(0) > 0; }
};

// A request whose headers passed: what is known of it so far, the most
// body bytes it may send and what becomes of them.
struct AdmittedHead {
    Request request;
    std::uint64_t body_limit = kDefaultBodyLimit;
    BodyUse body_use = BodyUse::ignored;
};

// A refusal, and whether the connection must close after it (framing faults
// always; others when body bytes would stay unread).
struct Refusal {
    Reply reply;
    bool close = false;
};

// Judges a request from its request line and headers: 404/405 with an empty
// body, 404 "Unknown request" for an rpc command not in the list, 400 for
// malformed framing (a Transfer-Encoding other than chunked alone), path
// parameters or upload query, 411 for an upload without a declared length, 413 for a declared length over the route's
// limit, 415 for a content type the route refuses, 401 "signed-out" for a
// token the route needs and lacks (asking `routes` whether its session is
// alive where the route needs one). Never reads or blocks.
std::variant<AdmittedHead, Refusal> judge_head(std::string_view method, std::string_view target, Headers headers,
                                               const BodyFraming& framing, const Peer& peer, RouteHandlers& routes);

// Finishes the request with its whole body: 400 for JSON nested deeper than
// kMaxBodyJsonDepth or not JSON, 422 for JSON that does not fit the route's
// record; the rpc route answers its own 400 {"error": "Unexpected request"}.
std::variant<Request, Refusal> admit_body(AdmittedHead head, std::string body);

// "application/json" or any application/…+json, parameters allowed, letter
// case ignored.
bool is_json_content_type(std::string_view value);

// A short plain-text refusal of the HTTP layer.
Reply plain_refusal(unsigned status, std::string_view text);

}  // namespace tw::remote
