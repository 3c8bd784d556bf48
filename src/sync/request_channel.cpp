#include "sync/request_channel.h"

#include <utility>

namespace tw::sync {

RequestSender::RequestSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

RequestSender::RequestSender(const RequestSender& other) : state_(other.state_) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

RequestSender& RequestSender::operator=(const RequestSender& other) {
    if (this == &other) return *this;
    RequestSender copy(other);
    *this = std::move(copy);
    return *this;
}

RequestSender::RequestSender(RequestSender&& other) noexcept : state_(std::move(other.state_)) {}

RequestSender& RequestSender::operator=(RequestSender&& other) noexcept {
    if (this == &other) return *this;
    release();
    state_ = std::move(other.state_);
    return *this;
}

RequestSender::~RequestSender() { release(); }

void RequestSender::release() noexcept {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
    state_->ready.notify_all();
    state_.reset();
}

bool RequestSender::send(SyncRequest request) const {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(request);
    }
    state_->ready.notify_all();
    return true;
}

std::size_t RequestSender::queued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

RequestReceiver::RequestReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

RequestReceiver::~RequestReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
}

Received RequestReceiver::receive_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    const bool woke = state_->ready.wait_for(lock, wait, [this] { return !state_->queue.empty() || state_->senders == 0; });
    if (!state_->queue.empty()) {
        const SyncRequest request = state_->queue.front();
        state_->queue.pop_front();
        return {ReceiveStatus::received, request};
    }
    return {woke ? ReceiveStatus::closed : ReceiveStatus::timed_out};
}

std::optional<SyncRequest> RequestReceiver::try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    const SyncRequest request = state_->queue.front();
    state_->queue.pop_front();
    return request;
}

RequestChannel make_request_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    RequestReceiver receiver(state);
    return {RequestSender(std::move(state)), std::move(receiver)};
}

SyncRequest merge_request(SyncRequest current, SyncRequest next) {
    if (next == SyncRequest::Full) return SyncRequest::Full;
    if (next == SyncRequest::Inbox && current == SyncRequest::Changes) return SyncRequest::Inbox;
    return current;
}

WaitResult wait_for_request(RequestReceiver& receiver, std::chrono::milliseconds wait) {
    const Received first = receiver.receive_for(wait);
    if (first.status == ReceiveStatus::timed_out) return {false, SyncRequest::Full};
    if (first.status == ReceiveStatus::closed || first.request == SyncRequest::Stop) return {true};
    SyncRequest request = first.request;
    while (const auto next = receiver.try_receive()) {
        if (*next == SyncRequest::Stop) return {true};
        request = merge_request(request, *next);
    }
    return {false, request};
}

}  // namespace tw::sync
