#pragma once
// The broadcast channel that carries the running client's events to the
// remote viewers' event streams: it keeps the newest 256 events, a sender
// never waits, and every stream reads at its own pace through a receiver of
// its own. A receiver that falls further behind loses the oldest events and
// is told how many.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "state/event_sender.h"

namespace tw::remote {

inline constexpr std::size_t event_hub_capacity = 256;

struct HubEvent {
    std::string name;
    nlohmann::ordered_json payload;
};

// One result of a receive.
struct Received {
    enum class Kind {
        event,      // `event` is the next event
        lagged,     // `lost` events were dropped before this receiver read them
        closed,     // the hub is closed and every kept event has been read
        timed_out,  // nothing came before the deadline
    };
    Kind kind = Kind::timed_out;
    std::shared_ptr<const HubEvent> event;
    std::uint64_t lost = 0;
};

class EventReceiver;

class EventHub final : public state::EventSender {
public:
    EventHub();
    // Closes the hub: its receivers read what is kept, then "closed".
    ~EventHub() override;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Keeps the event for the receivers, dropping the oldest beyond 256, and
    // wakes those that wait. With no receiver it is simply dropped. After
    // close() it is ignored. Any thread; never waits for a reader.
    void send(const std::string& name, const nlohmann::ordered_json& payload) noexcept override;

    // A receiver that sees the events sent from now on.
    EventReceiver subscribe();

    // How many receivers are open: each event stream holds one while it
    // lasts.
    std::size_t receiver_count() const;

    // Wakes every waiting receiver; nothing is sent any more.
    void close() noexcept;

private:
    friend class EventReceiver;
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

// One reader of the hub. Not shared between threads.
class EventReceiver {
public:
    // The next event, the count lost before it, or "closed"; "timed_out"
    // when there is none yet. Never waits.
    Received try_receive();
    // As above, waiting until an event comes, the hub closes or the deadline
    // passes ("timed_out").
    Received receive(std::chrono::steady_clock::time_point deadline);
    // Calls `ready` once, as soon as a receive would not time out: at once
    // (on this thread) when it would not now, else on the thread of the next
    // send or of close(). A later call replaces a callback not yet called.
    // `ready` must not block or call into the hub (post the work instead).
    void on_ready(std::function<void()> ready);

private:
    friend class EventHub;
    EventReceiver(std::shared_ptr<EventHub::Channel> channel, std::uint64_t position);
    Received take_locked();

    std::shared_ptr<EventHub::Channel> channel_;
    std::uint64_t position_;  // the sequence number of the next event to read
    std::uint64_t id_;        // names its waiting callback in the channel

public:
    ~EventReceiver();
    EventReceiver(EventReceiver&& other) noexcept;
    EventReceiver& operator=(EventReceiver&&) = delete;
    EventReceiver(const EventReceiver&) = delete;
};

}  // namespace tw::remote
