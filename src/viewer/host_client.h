#pragma once
// The viewer's HTTPS client of one Host: TLS 1.3 only, the Host's
// certificate trusted by its fingerprint alone (noted by a probe, compared
// with the pinned one by every other client), 8 s to connect, no proxy,
// and the kinds of request the viewer's commands make.
//
// A client keeps its connections and TLS sessions to itself: a connection
// or session of a probe never carries a pinned request, nor the reverse, so
// a certificate accepted only for showing its fingerprint never carries a
// signed-in request. Requests of one client may run at once on any threads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "viewer/host_error.h"
#include "viewer/host_verifier.h"

namespace tw::viewer {

namespace detail {
class HandlePool;
struct TransferSpec;
}  // namespace detail

// The total time-out of each route's request, from its start until its
// answer has been read. The event stream has none.
namespace host_timeouts {
inline constexpr std::chrono::seconds probe{10};
inline constexpr std::chrono::seconds login{30};
inline constexpr std::chrono::seconds resume{20};
inline constexpr std::chrono::seconds logout{5};
inline constexpr std::chrono::seconds rpc{120};
inline constexpr std::chrono::seconds download{600};
inline constexpr std::chrono::seconds upload{600};
}  // namespace host_timeouts

// A request whose answer is JSON.
struct JsonRequest {
    enum class Method { get, post };
    Method method = Method::get;
    std::string url;
    std::optional<std::string> token;            // sent as "Bearer " + token
    std::optional<nlohmann::ordered_json> body;  // POST: sent as application/json
    std::chrono::milliseconds timeout{0};        // required: a route's time-out
};

// A downloaded file: the raw x-file-name header (decode_file_name_header
// reads it) and every byte of the body.
struct Download {
    std::optional<std::string> file_name_header;
    std::string bytes;
};

// How reading the event stream ended.
enum class StreamEnd {
    no_answer,  // no answer head arrived: `failure_text` says why
    refused,    // an answer outside 200-299: `status`
    stopped,    // the caller said stop (a callback's false, or `cancelled`)
    silent,     // no piece came for the silence limit
    finished,   // the body ended
    broken,     // reading the body failed
};

struct StreamOutcome {
    StreamEnd end = StreamEnd::no_answer;
    unsigned status = 0;       // of the answer's head; 0 when none came
    std::string failure_text;  // no_answer: transport_error_text's text
};

struct EventStreamRequest {
    std::string url;
    std::string token;
    // Heard once the Host answered 200-299, before any piece.
    std::function<bool()> opened;
    // Each piece of the body as it arrives, bytes as sent.
    std::function<bool(std::string_view)> piece;
    // Asked at every piece and about once a second while none comes (or
    // while connecting); true stops the stream.
    std::function<bool()> cancelled;
    std::chrono::milliseconds silence{std::chrono::seconds(6)};
};

class HostClient {
public:
    // `body_limit`: the most bytes of an answer's body that are read; a
    // longer body is left unread and counts as no JSON.
    HostClient(TrustMode trust, std::optional<std::size_t> body_limit);
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // GET or POST; the answer read by check_response.
    JsonResult send_json(const JsonRequest& request) const;
    // The same, the answer's value left as the Host wrote it (see
    // check_response_text): for answers handed on whole.
    JsonTextResult send_json_text(const JsonRequest& request) const;

    // GET of a file: 200-299 with its whole body; else check_response's
    // error. A body that broke off is a Transport error, never a file.
    HostResult<Download> download(const std::string& url, const std::string& token,
                                  std::chrono::milliseconds timeout) const;

    // POST of raw bytes to `url` + "?name=" + upload_name_encode(name); the
    // answer read by check_response.
    JsonResult upload(const std::string& url, const std::string& token, std::string_view name,
                      std::string_view bytes, std::chrono::milliseconds timeout) const;

    // GET with no total time-out, each piece handed over as it arrives,
    // until the body ends, reading fails, nothing comes for `silence`, or
    // the caller says stop. Only the connect time-out applies before the
    // answer.
    StreamOutcome stream_events(const EventStreamRequest& request) const;

private:
    RequestOutcome exchange_json(const JsonRequest& request) const;
    // A GET of `url` with this client's body limit.
    detail::TransferSpec base_spec(const std::string& url, const std::optional<std::string>& token,
                                   std::chrono::milliseconds timeout) const;

    const std::optional<std::size_t> body_limit_;
    const std::unique_ptr<detail::HandlePool> handles_;
};

// A probe's client in Note mode, which records every fingerprint it is
// shown into `slot` and reads at most 64 KiB of an answer's body: the
// address may be anyone's.
struct ProbeClient {
    std::shared_ptr<HostClient> client;
    std::shared_ptr<FingerprintSlot> slot;
};
ProbeClient probe_client();

// A client that accepts only a certificate whose fingerprint is exactly
// `fingerprint`; any other fails the handshake before a request is sent,
// with the certificate-changed text.
std::shared_ptr<HostClient> pinned_client(std::string fingerprint);

}  // namespace tw::viewer
