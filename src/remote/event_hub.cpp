#include "remote/event_hub.h"

#include <utility>

namespace tw::remote {

// The newest events, numbered in the order sent: `kept` holds the numbers
// from `next - kept.size()` to `next - 1`.
struct EventHub::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const HubEvent>> kept;
    std::uint64_t next = 0;
    bool closed = false;

    std::uint64_t oldest() const { return next - kept.size(); }
};

EventHub::EventHub() : channel_(std::make_shared<Channel>()) {}

EventHub::~EventHub() { close(); }

void EventHub::send(const std::string& name, const nlohmann::ordered_json& payload) noexcept {
    std::shared_ptr<const HubEvent> event;
    try {
        event = std::make_shared<const HubEvent>(HubEvent{name, payload});
    } catch (...) {
        return;  // no memory for a copy: the viewers miss this one event
    }
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->closed) return;
        if (channel_->kept.size() == event_hub_capacity) channel_->kept.pop_front();
        channel_->kept.push_back(std::move(event));
        ++channel_->next;
    }
    channel_->changed.notify_all();
}

EventReceiver EventHub::subscribe() {
    std::lock_guard lock(channel_->mutex);
    return EventReceiver(channel_, channel_->next);
}

void EventHub::close() noexcept {
    {
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
    }
    channel_->changed.notify_all();
}

Received EventReceiver::take_locked() {
    EventHub::Channel& channel = *channel_;
    if (position_ < channel.oldest()) {
        const std::uint64_t lost = channel.oldest() - position_;
        position_ = channel.oldest();
        return {Received::Kind::lagged, nullptr, lost};
    }
    if (position_ < channel.next) {
        std::shared_ptr<const HubEvent> event = channel.kept[position_ - channel.oldest()];
        ++position_;
        return {Received::Kind::event, std::move(event), 0};
    }
    return {channel.closed ? Received::Kind::closed : Received::Kind::timed_out, nullptr, 0};
}

Received EventReceiver::try_receive() {
    std::lock_guard lock(channel_->mutex);
    return take_locked();
}

Received EventReceiver::receive(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(channel_->mutex);
    channel_->changed.wait_until(lock, deadline,
                                 [&] { return position_ < channel_->next || channel_->closed; });
    return take_locked();
}

}  // namespace tw::remote
