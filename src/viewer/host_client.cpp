/*
 * Turns the viewer's kinds of request into transfers and reads their ends into results. Each
 * method fills a TransferSpec, and run lends it a handle from the client's pool for one blocking
 * transfer. JSON requests and uploads then go through check_response or its text form, downloads
 * also need a complete body, and event streams are sorted into a StreamOutcome. The trust mode is
 * fixed when a client is built, and probe_client and pinned_client make the two sorts.
 */
#include "viewer/host_client.h"

#include "base/percent_encoding.h"
#include "viewer/host_transfer.h"

namespace tw::viewer {
namespace {

using detail::RequestHandle;
using detail::TransferEnd;
using detail::TransferSpec;

// An unverified address's answer to a probe is read no further.
constexpr std::size_t probe_body_limit = 64 * 1024;

constexpr const char* json_type = "application/json";

bool successful(unsigned status) { return status >= 200 && status <= 299; }

// A handle of the pool for the length of one request.
TransferEnd run(detail::HandlePool& pool, const TransferSpec& spec) {
    // One request owns the handle until it is given back, so requests running at once never share
    // one. If the transfer throws, the handle is destroyed and does not return to the pool.
    std::unique_ptr<RequestHandle> handle = pool.take();
    TransferEnd end = detail::perform_transfer(*handle, spec);
    pool.give_back(std::move(handle));
    return end;
}

// The order of the cases matters. A refused stream is cut off after its head, so the transfer is
// incomplete too, and the status has to be looked at first: 401 gives refused, not broken. Silence
// before any head counts as no_answer, with the took-too-long text.
StreamOutcome stream_outcome(const TransferEnd& end) {
    if (const auto* failure = std::get_if<RequestFailure>(&end.outcome))
        return StreamOutcome{end.stopped ? StreamEnd::stopped : StreamEnd::no_answer, 0, transport_error_text(*failure)};
    const auto& answer = std::get<HostAnswer>(end.outcome);
    StreamOutcome outcome;
    outcome.end = StreamEnd::broken;
    outcome.status = answer.status;
    if (!successful(answer.status)) outcome.end = StreamEnd::refused;
    else if (end.stopped) outcome.end = StreamEnd::stopped;
    else if (end.silent) outcome.end = StreamEnd::silent;
    else if (end.complete) outcome.end = StreamEnd::finished;
    return outcome;
}

}  // namespace

// All handles of the pool share this one trust mode.
HostClient::HostClient(TrustMode trust, std::optional<std::size_t> body_limit)
    : body_limit_(body_limit),
      handles_(std::make_unique<detail::HandlePool>(std::make_shared<const TrustMode>(std::move(trust)))) {}

// Defined here because destroying the pool needs its full type, which the header only declares.
HostClient::~HostClient() = default;

TransferSpec HostClient::base_spec(const std::string& url, const std::optional<std::string>& token,
                                   std::chrono::milliseconds timeout) const {
    TransferSpec spec;
    spec.url = url;
    spec.token = token;
    spec.timeout = timeout;
    spec.body_limit = body_limit_;
    return spec;
}

RequestOutcome HostClient::exchange_json(const JsonRequest& request) const {
    // The spec holds only a view of the body, so the text must stay in this local until the
    // transfer is over.
    const std::optional<std::string> body = request.body ? std::optional(request.body->dump()) : std::nullopt;
    TransferSpec spec = base_spec(request.url, request.token, request.timeout);
    if (request.method == JsonRequest::Method::post) spec.method = TransferSpec::Method::post;
    if (body) {
        spec.body = *body;
        spec.content_type = json_type;
    }
    return run(*handles_, spec).outcome;
}

JsonResult HostClient::send_json(const JsonRequest& request) const { return check_response(exchange_json(request)); }

JsonTextResult HostClient::send_json_text(const JsonRequest& request) const {
    return check_response_text(exchange_json(request));
}

HostResult<Download> HostClient::download(const std::string& url, const std::string& token,
                                          std::chrono::milliseconds timeout) const {
    const TransferSpec spec = base_spec(url, token, timeout);
    TransferEnd end = run(*handles_, spec);
    auto* answer = std::get_if<HostAnswer>(&end.outcome);
    // The status alone is not enough: a body that broke off also comes with 200 and would pass as
    // a shorter file.
    if (answer != nullptr && successful(answer->status) && end.complete)
        return Download{std::move(answer->file_name_header), std::move(answer->body)};
    // This gives an error for a missing answer, a refusal and a broken body. A body over the limit
    // reads as null, a value, and so gets past the check below; `answer` is not null in that case.
    JsonResult refused = check_response(end.outcome);
    if (auto* error = std::get_if<HostError>(&refused)) return std::move(*error);
    // Only a body over the limit is left: not a file this client takes.
    return HostError(Rejected{static_cast<std::uint16_t>(answer->status), "The Host refused that"});
}

JsonResult HostClient::upload(const std::string& url, const std::string& token, std::string_view name,
                              std::string_view bytes, std::chrono::milliseconds timeout) const {
    TransferSpec spec = base_spec(url + "?name=" + upload_name_encode(name), token, timeout);
    spec.method = TransferSpec::Method::post;
    spec.body = bytes;
    spec.content_type = "application/octet-stream";
    return check_response(run(*handles_, spec).outcome);
}

StreamOutcome HostClient::stream_events(const EventStreamRequest& request) const {
    // Zero means no total time-out to libcurl, so the stream may stay open as long as it likes.
    TransferSpec spec = base_spec(request.url, request.token, std::chrono::milliseconds(0));
    spec.body_limit.reset();
    spec.opened = request.opened;
    spec.piece = request.piece ? request.piece : [](std::string_view) { return true; };
    spec.cancelled = request.cancelled;
    spec.silence = request.silence;
    return stream_outcome(run(*handles_, spec));
}

ProbeClient probe_client() {
    // The client and the caller share the slot, so the caller can read the fingerprint once a
    // request has been made.
    auto slot = std::make_shared<FingerprintSlot>();
    return {std::make_shared<HostClient>(NoteTrust{slot}, probe_body_limit), slot};
}

std::shared_ptr<HostClient> pinned_client(std::string fingerprint) {
    // No body limit here: answers of the pinned Host are read whole, whatever their length.
    return std::make_shared<HostClient>(PinnedTrust{std::move(fingerprint)}, std::nullopt);
}

}  // namespace tw::viewer
