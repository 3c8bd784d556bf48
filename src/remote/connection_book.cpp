/*
 * Hands out a ticket for each admitted connection and keeps the entries by id and the counts by
 * address in step under one mutex. A ticket holds just the book's pointer and its id, so later
 * steps look the entry up again and do nothing once it is gone. On a stop, close() bars admissions
 * and calls the closers, the connections give up their tickets, and wait_until_ended sees the book
 * empty.
 */
#include "remote/connection_book.h"

#include <utility>

namespace tw::remote {

ConnectionBook::ConnectionBook(ConnectionLimits limits) : limits_(limits) {}

// Nulling the source's pointer leaves one owner of the id, so the moved-from ticket's destructor
// releases nothing.
ConnectionBook::Ticket::Ticket(Ticket&& other) noexcept : book_(std::exchange(other.book_, nullptr)), id_(other.id_) {}

void ConnectionBook::Ticket::handshake_done() noexcept {
    if (book_) book_->release_permit(id_);
}

void ConnectionBook::Ticket::on_stop(std::function<void()> close) {
    if (book_) book_->set_on_stop(id_, std::move(close));
}

void ConnectionBook::Ticket::end() noexcept {
    if (book_) std::exchange(book_, nullptr)->end(id_);
}

std::optional<ConnectionBook::Ticket> ConnectionBook::admit(const boost::asio::ip::address& address) {
    std::lock_guard lock(mutex_);
    if (closed_ || open_.size() >= limits_.total || handshaking_ >= limits_.handshakes) return std::nullopt;
    // A new address starts at 0. With per_peer at 2, a third connection finds 2 here and is
    // refused before any count has gone up.
    std::size_t& of_peer = per_peer_[address];
    if (of_peer >= limits_.per_peer) return std::nullopt;
    ++of_peer;
    ++handshaking_;
    const std::uint64_t id = next_id_++;
    open_.emplace(id, Entry{address, true, {}});
    return Ticket(this, id);
}

void ConnectionBook::release_permit(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    const auto entry = open_.find(id);
    // The flag gives the permit back once: a second call, or end() later, finds it false and
    // leaves handshaking_ alone.
    if (entry == open_.end() || !entry->second.handshaking) return;
    entry->second.handshaking = false;
    --handshaking_;
}

void ConnectionBook::set_on_stop(std::uint64_t id, std::function<void()> close) {
    {
        std::lock_guard lock(mutex_);
        const auto entry = open_.find(id);
        if (entry == open_.end()) return;
        // Tested under the lock that close() sets it under, so the closer is either stored in time
        // to be collected there or called below.
        if (!closed_) {
            entry->second.on_stop = std::move(close);
            return;
        }
    }
    close();
}

void ConnectionBook::end(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    const auto entry = open_.find(id);
    if (entry == open_.end()) return;
    if (entry->second.handshaking) --handshaking_;
    const auto peer = per_peer_.find(entry->second.address);
    // Dropping an address at zero keeps the map from growing with every peer ever seen.
    if (peer != per_peer_.end() && --peer->second == 0) per_peer_.erase(peer);
    open_.erase(entry);
    if (open_.empty()) ended_.notify_all();
}

void ConnectionBook::listener_started() {
    std::lock_guard lock(mutex_);
    listening_ = true;
}

void ConnectionBook::listener_ended() {
    std::lock_guard lock(mutex_);
    listening_ = false;
    ended_.notify_all();
}

void ConnectionBook::close() {
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        for (auto& [id, entry] : open_) {
            if (entry.on_stop) closers.push_back(std::move(entry.on_stop));
        }
    }
    // Called without the lock, because a closer that ends its ticket takes the same mutex. A
    // closer may therefore still run just after its connection has ended.
    for (const auto& close_one : closers) close_one();
}

bool ConnectionBook::closed() const { return closed_.load(); }

bool ConnectionBook::wait_until_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return !listening_ && open_.empty(); });
}

ConnectionBook::Counts ConnectionBook::counts() const {
    std::lock_guard lock(mutex_);
    return Counts{open_.size(), handshaking_};
}

}  // namespace tw::remote
