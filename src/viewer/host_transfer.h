#pragma once
// One request to the Host on a handle of its client's own: the options
// every request shares (TLS 1.3 with the client's verifier, the connect
// time-out, no proxy), the callbacks that gather the answer, and the
// outcome read from them. Private to the client.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "base/curl_handles.h"
#include "viewer/host_error.h"
#include "viewer/host_verifier.h"

namespace tw::viewer::detail {

using tw::CurlHandle;
using tw::CurlList;

// A curl handle with its own connections and TLS sessions, used by one
// request at a time, and the verifier of the connections it opens.
struct RequestHandle {
    explicit RequestHandle(std::shared_ptr<const TrustMode> trust);

    CurlHandle curl;
    HostVerifier verifier;
    char error[CURL_ERROR_SIZE] = {};
};

// The idle handles of one client. A request takes one, or a new one when
// none is idle, and gives it back with its open connection for the next
// request of the same client; no handle ever serves another client.
class HandlePool {
public:
    explicit HandlePool(std::shared_ptr<const TrustMode> trust) : trust_(std::move(trust)) {}

    std::unique_ptr<RequestHandle> take();
    void give_back(std::unique_ptr<RequestHandle> handle);

private:
    const std::shared_ptr<const TrustMode> trust_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<RequestHandle>> idle_;
};

// What a request sends and how its answer is read.
struct TransferSpec {
    enum class Method { get, post };
    Method method = Method::get;
    std::string url;
    std::optional<std::string> token;          // "Bearer " + token
    std::optional<std::string_view> body;      // POST only; must outlive the transfer
    std::string content_type;                  // of the body; none when empty
    std::chrono::milliseconds timeout{0};      // the whole request; 0 = none
    std::optional<std::size_t> body_limit;     // bytes of the answer's body kept at most
    // Streaming: the body goes to `piece` as it arrives instead of being
    // kept; `opened` hears of a 200-299 head first. Either answering false,
    // or `cancelled` answering true, stops the transfer. A head outside
    // 200-299 stops it at once, its body unread. `silence` ends a transfer
    // that got no byte for that long once the connection was made.
    std::function<bool()> opened;
    std::function<bool(std::string_view)> piece;
    std::function<bool()> cancelled;
    std::optional<std::chrono::milliseconds> silence;
};

// How a transfer ended, beyond its outcome.
struct TransferEnd {
    RequestOutcome outcome;
    bool stopped = false;  // by `opened`, `piece` or `cancelled`
    bool silent = false;   // by `silence`
    bool complete = false;  // the whole answer was read
};

// Runs the request on the handle; never throws for anything the network
// or the Host does.
TransferEnd perform_transfer(RequestHandle& handle, const TransferSpec& spec);

}  // namespace tw::viewer::detail
