#pragma once
// What became of a request to the Host, and its reading into either the
// Host's JSON value or a HostError that carries the user's text.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace tw::viewer {

// The Host no longer knows the session's token (401 {"error": "signed-out"}).
struct SignedOut {};
// Any other answer outside 200 to 299.
struct Rejected {
    std::uint16_t status = 0;
    std::string text;
};
// No answer arrived, or it broke off; the text is transport_error_text's.
struct Transport {
    std::string text;
};

class HostError {
public:
    using Kind = std::variant<SignedOut, Rejected, Transport>;

    HostError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT(google-explicit-constructor): a kind is an error

    const Kind& kind() const noexcept { return kind_; }
    bool signed_out() const noexcept { return std::holds_alternative<SignedOut>(kind_); }
    bool transport() const noexcept { return std::holds_alternative<Transport>(kind_); }
    // "signed-out", or the text the kind carries.
    std::string text() const;

private:
    Kind kind_;
};

// Why a request got no (whole) answer, as the client saw it.
struct RequestFailure {
    bool timed_out = false;   // the connect or the request's time-out passed
    std::string description;  // the client's account with its causes; holds
                              // "certificate changed" when the pin refused
};

// An answer whose head arrived.
struct HostAnswer {
    unsigned status = 0;
    std::string body;
    // The body broke off after the head (connection lost, time-out): why.
    std::optional<RequestFailure> body_failure;
    // The body was longer than the request allowed and was left unread.
    bool body_too_large = false;
    std::optional<std::string> file_name_header;  // x-file-name, raw
};

using RequestOutcome = std::variant<HostAnswer, RequestFailure>;

// The Host's value, or why there is none.
template <class T>
using HostResult = std::variant<T, HostError>;
using JsonResult = HostResult<nlohmann::ordered_json>;

// A JSON value as the Host wrote it, checked to be JSON but not parsed.
struct JsonText {
    std::string text;
};
using JsonTextResult = HostResult<JsonText>;

// Reads an outcome: no answer -> Transport; 200-299 -> the body as JSON
// (null when empty, not JSON or too large); 401 {"error": "signed-out"} ->
// SignedOut; any other status -> Rejected with the body's `error` string,
// else "The Host refused that". A 200-299 answer whose body broke off is
// Transport, never a value made of part of it.
JsonResult check_response(const RequestOutcome& outcome);

// check_response, but a 200-299 answer stays the Host's text: its body when
// it is one JSON value, else "null". Refusals read as check_response's.
JsonTextResult check_response_text(RequestOutcome outcome);

// The user's text for a request that got no answer: the certificate-changed
// text, the took-too-long text, or the cannot-be-reached text.
std::string transport_error_text(const RequestFailure& failure);

}  // namespace tw::viewer
