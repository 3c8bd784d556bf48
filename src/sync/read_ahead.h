#pragma once
// A producer that runs ahead of its consumer on a helper thread: items
// i = first, first + 1, ... are made in order and wait, ready, for the
// consumer while there is room for them. The download uses it so that the
// server connection keeps sending while earlier batches are being stored.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/named_thread.h"

namespace tw::sync {

// How much may wait: at most `items` items, and, beyond the first, at most
// `bytes` in all, as `size_of` tells an item's size by its index before it
// is made (an item being made counts as waiting).
struct ReadAheadRoom {
    ReadAheadRoom(std::size_t most_items) : items(most_items) {}  // NOLINT: a count alone is the common room
    ReadAheadRoom(std::size_t most_items, std::uint64_t most_bytes, std::function<std::uint64_t(std::size_t)> sizes)
        : items(most_items), bytes(most_bytes), size_of(std::move(sizes)) {}

    std::size_t items;
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
    std::function<std::uint64_t(std::size_t)> size_of = [](std::size_t) { return std::uint64_t{0}; };
};

template <class T>
class ReadAhead {
public:
    // `hold` is asked on the helper thread before every item but the first;
    // when it answers true no further items are made.
    ReadAhead(std::size_t first, std::size_t end, ReadAheadRoom room, std::function<T(std::size_t)> produce,
              std::function<bool()> hold = [] { return false; })
        : next_(first),
          end_(end),
          room_(std::move(room)),
          produce_(std::move(produce)),
          hold_(std::move(hold)),
          thread_([this] { run(); }) {}

    // Stops making new items and waits for the one being made, so that
    // whatever the producer uses is free again when this returns.
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // True when take() would answer at once, waiting at most `limit` for
    // that.
    template <class Rep, class Period>
    bool wait_ready(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return answerable(); });
    }

    // True once the producer makes nothing more until an item is taken: it
    // waits for room, or it has ended (used up, held back, failed),
    // waiting at most `limit` for that. What it made is then final.
    template <class Rep, class Period>
    bool wait_settled(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_for_room_ || finished_; });
    }

    // The next item in order; nothing once the items are used up or held
    // back. Rethrows what the producer threw making the item.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return answerable(); });
        if (ready_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return std::nullopt;
        }
        Ready front = std::move(ready_.front());
        ready_.pop_front();
        waiting_bytes_ -= front.size;
        waiting_for_room_ = false;  // until the producer has looked at the room again
        changed_.notify_all();
        return std::move(front.item);
    }

private:
    // An item, a failure or the end to answer with; under the mutex.
    bool answerable() const { return !ready_.empty() || failure_ || finished_; }

    void run() {
        name_this_thread("tg-read-ahead");
        for (bool first = true;; first = false) {
            if (!make_next(first)) break;
        }
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Room for the next item; under the mutex.
    bool has_room(std::uint64_t size) const {
        return ready_.size() < room_.items && (ready_.empty() || waiting_bytes_ + size <= room_.bytes);
    }

    // False when the producer is done: stopped, used up, held or failed.
    bool make_next(bool first) {
        std::size_t index = 0;
        std::uint64_t size = 0;
        {
            std::unique_lock lock(mutex_);
            if (next_ < end_) size = room_.size_of(next_);
            while (!stopping_ && !has_room(size)) {
                waiting_for_room_ = true;
                changed_.notify_all();
                changed_.wait(lock);
            }
            waiting_for_room_ = false;
            if (stopping_ || next_ >= end_) return false;
            index = next_++;
            waiting_bytes_ += size;
        }
        try {
            if (!first && hold_()) return false;
            T item = produce_(index);
            std::lock_guard lock(mutex_);
            ready_.push_back({std::move(item), size});
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            return false;
        }
        changed_.notify_all();
        return true;
    }

    struct Ready {
        T item;
        std::uint64_t size;  // as the room counts it
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Ready> ready_;
    std::uint64_t waiting_bytes_ = 0;  // of the ready items and the one being made
    std::exception_ptr failure_;
    bool waiting_for_room_ = false;  // the producer is parked until an item is taken
    bool stopping_ = false;
    bool finished_ = false;
    std::size_t next_;
    const std::size_t end_;
    const ReadAheadRoom room_;
    std::function<T(std::size_t)> produce_;
    std::function<bool()> hold_;
    std::thread thread_;  // last: starts once everything above is in place
};

}  // namespace tw::sync
