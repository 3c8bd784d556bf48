/*
 * Broadcasts events through one Channel that the hub and its receivers share, so a receiver can
 * still read what is kept after the hub is gone. Events are numbered, and a receiver stores the
 * number it wants next; comparing it with the kept range shows whether it lost events, has one to
 * read or is up to date. A reader waits in receive() or leaves a callback with on_ready(), and
 * send() and close() wake both kinds after changing the channel under its mutex.
 */
#include "remote/event_hub.h"

#include <map>
#include <utility>
#include <vector>

namespace tw::remote {

// The newest events, numbered in the order sent: `kept` holds the numbers
// from `next - kept.size()` to `next - 1`.
struct EventHub::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const HubEvent>> kept;
    // After 300 sends this is 300, and `kept` holds numbers 44 to 299.
    std::uint64_t next = 0;
    bool closed = false;
    // The receivers waiting for the next send or the close, by id.
    std::map<std::uint64_t, std::function<void()>> waiting;
    std::uint64_t next_receiver = 1;
    std::size_t receivers = 0;  // open EventReceivers

    // Under the lock: the callbacks to call once it is released.
    std::vector<std::function<void()>> take_waiting() {
        std::vector<std::function<void()>> ready;
        ready.reserve(waiting.size());
        for (auto& [id, callback] : waiting) ready.push_back(std::move(callback));
        // Each callback is handed out once; a receiver that wants another wake-up registers again.
        waiting.clear();
        return ready;
    }

    std::uint64_t oldest() const { return next - kept.size(); }
};

EventHub::EventHub() : channel_(std::make_shared<Channel>()) {}

EventHub::~EventHub() { close(); }

namespace {

void call_all(std::vector<std::function<void()>>& ready) noexcept {
    for (auto& callback : ready) {
        try {
            callback();
        } catch (...) {
            // a receiver's wake-up that failed only delays that receiver
        }
    }
}

}  // namespace

void EventHub::send(const std::string& name, const nlohmann::ordered_json& payload) noexcept {
    std::vector<std::function<void()>> ready;
    std::shared_ptr<const HubEvent> event;
    try {
        // Copied before the lock is taken, so a large payload does not hold up the readers and a
        // failed copy leaves the channel unchanged.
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
        ready = channel_->take_waiting();
    }
    channel_->changed.notify_all();
    call_all(ready);
}

std::size_t EventHub::receiver_count() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->receivers;
}

EventReceiver EventHub::subscribe() {
    std::lock_guard lock(channel_->mutex);
    // Starting at `next` skips the events already kept.
    return EventReceiver(channel_, channel_->next);
}

EventReceiver::EventReceiver(std::shared_ptr<EventHub::Channel> channel, std::uint64_t position)
    : channel_(std::move(channel)), position_(position), id_(channel_->next_receiver++) {
    ++channel_->receivers;  // subscribe() holds the lock
}

// The source is left without a channel, so its destructor neither lowers the receiver count nor
// erases the callback stored under the id both share.
EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : channel_(std::move(other.channel_)), position_(other.position_), id_(other.id_) {}

EventReceiver::~EventReceiver() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    // Stops later sends from calling it; a callback that a send has already taken can still run
    // after this.
    channel_->waiting.erase(id_);
    --channel_->receivers;
}

void EventReceiver::on_ready(std::function<void()> ready) {
    {
        std::lock_guard lock(channel_->mutex);
        // Checked and stored under the lock that send() takes, so no event can slip in between and
        // leave the callback sleeping.
        if (position_ >= channel_->next && !channel_->closed) {
            channel_->waiting[id_] = std::move(ready);
            return;
        }
        // Removes an earlier callback, which would otherwise be called by a later send as well.
        channel_->waiting.erase(id_);
    }
    ready();
}

void EventHub::close() noexcept {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
        ready = channel_->take_waiting();
    }
    channel_->changed.notify_all();
    call_all(ready);
}

Received EventReceiver::take_locked() {
    EventHub::Channel& channel = *channel_;
    // With 44 to 299 kept, a receiver at 10 is told it lost 34 and moves to 44; its next call
    // returns event 44.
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
    // Reached only when nothing is left to read, so a closed hub is drained before the receiver
    // hears of the close.
    return {channel.closed ? Received::Kind::closed : Received::Kind::timed_out, nullptr, 0};
}

Received EventReceiver::try_receive() {
    std::lock_guard lock(channel_->mutex);
    return take_locked();
}

Received EventReceiver::receive(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(channel_->mutex);
    // A lagging receiver passes the test at once too, as its position is below `next`. After a
    // timeout take_locked finds nothing and says so.
    channel_->changed.wait_until(lock, deadline,
                                 [&] { return position_ < channel_->next || channel_->closed; });
    return take_locked();
}

}  // namespace tw::remote
