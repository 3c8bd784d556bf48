#pragma once
// The book of a server's connections: who is admitted (a cap per peer
// address and in all, and the handshake permits, all taken without
// waiting), how each is told to close when the server stops, and the wait
// until the listener and every connection have ended. One mutex guards it
// all; nothing here blocks but wait_until_ended.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "remote/https_server.h"

namespace tw::remote {

class ConnectionBook {
public:
    explicit ConnectionBook(ConnectionLimits limits);
    ConnectionBook(const ConnectionBook&) = delete;
    ConnectionBook& operator=(const ConnectionBook&) = delete;

    // One admitted connection: counted against its address and the total,
    // holding a handshake permit until handshake_done(). Ends (releases all
    // it holds) on end() or when dropped. The book must outlive it.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() { end(); }

        // Gives the handshake permit back; later calls do nothing.
        void handshake_done() noexcept;
        // What the book calls, once, when the server stops; called at once
        // when it has stopped already. Must not block (post the work).
        void on_stop(std::function<void()> close);
        void end() noexcept;

    private:
        friend class ConnectionBook;
        Ticket(ConnectionBook* book, std::uint64_t id) : book_(book), id_(id) {}
        ConnectionBook* book_;
        std::uint64_t id_;
    };

    // Admits a connection from `address` unless the book is closed, that
    // address holds per_peer connections, total are open, or every
    // handshake permit is taken.
    std::optional<Ticket> admit(const boost::asio::ip::address& address);

    // The listener counts as running from listener_started() to
    // listener_ended().
    void listener_started();
    void listener_ended();

    // Admits nothing more and calls every open connection's on_stop.
    void close();
    bool closed() const;

    // Waits until the listener and every connection have ended; false when
    // `limit` passed first.
    bool wait_until_ended(std::chrono::milliseconds limit);

    struct Counts {
        std::size_t open = 0;
        std::size_t handshaking = 0;
    };
    Counts counts() const;

private:
    struct Entry {
        boost::asio::ip::address address;
        bool handshaking = true;
        std::function<void()> on_stop;
    };

    void release_permit(std::uint64_t id) noexcept;
    void set_on_stop(std::uint64_t id, std::function<void()> close);
    void end(std::uint64_t id) noexcept;

    const ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> closed_{false};  // written under mutex_, read without it
    bool listening_ = false;
    std::uint64_t next_id_ = 1;
    std::size_t handshaking_ = 0;
    std::map<std::uint64_t, Entry> open_;
    std::map<boost::asio::ip::address, std::size_t> per_peer_;
};

}  // namespace tw::remote
