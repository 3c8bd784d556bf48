#pragma once
// The one-way line from the control and the IDLE watcher to an account's
// worker: an unbounded queue of requests that never blocks the sender, with
// a bounded wait on the receiving side, and the rule by which requests that
// piled up during a pass fold into the next one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "sync/sync_context.h"

namespace tw::sync {

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<SyncRequest> queue;
    int senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

// A sending end; copies are further senders. The channel closes for the
// receiver when the last sender is gone.
class RequestSender {
public:
    explicit RequestSender(std::shared_ptr<detail::ChannelState> state);
    RequestSender(const RequestSender& other);
    RequestSender& operator=(const RequestSender& other);
    RequestSender(RequestSender&& other) noexcept;
    RequestSender& operator=(RequestSender&& other) noexcept;
    ~RequestSender();

    // Queues the request without blocking. False when the receiver is gone.
    bool send(SyncRequest request) const;
    // How many sent requests the receiver has not taken yet.
    std::size_t queued() const;

private:
    void release() noexcept;
    std::shared_ptr<detail::ChannelState> state_;
};

enum class ReceiveStatus { received, timed_out, closed };

struct Received {
    ReceiveStatus status;
    SyncRequest request = SyncRequest::Full;
};

// The receiving end; not copyable. Its end makes later sends fail.
class RequestReceiver {
public:
    explicit RequestReceiver(std::shared_ptr<detail::ChannelState> state);
    RequestReceiver(RequestReceiver&&) noexcept = default;
    RequestReceiver& operator=(RequestReceiver&&) noexcept = default;
    RequestReceiver(const RequestReceiver&) = delete;
    RequestReceiver& operator=(const RequestReceiver&) = delete;
    ~RequestReceiver();

    // The next request, waiting at most `wait`; closed when nothing is
    // queued and every sender is gone.
    Received receive_for(std::chrono::milliseconds wait);
    // The next request already queued, without waiting; nothing when the
    // queue is empty (whether or not the channel is closed).
    std::optional<SyncRequest> try_receive();

private:
    std::shared_ptr<detail::ChannelState> state_;
};

struct RequestChannel {
    RequestSender sender;
    RequestReceiver receiver;
};

RequestChannel make_request_channel();

// The request of one pass after `next` arrived behind `current`:
// Full over Inbox over Changes. Neither may be Stop.
SyncRequest merge_request(SyncRequest current, SyncRequest next);

// What the worker does after one wait: another pass of that kind, or end.
struct WaitResult {
    bool end = false;
    SyncRequest request = SyncRequest::Full;
};

// Waits at most `wait` for a request. A time-out asks for a full pass;
// a closed channel or a Stop ends the worker; a received request is merged
// with every further one already queued, and a Stop among them ends it.
WaitResult wait_for_request(RequestReceiver& receiver, std::chrono::milliseconds wait);

}  // namespace tw::sync
