// Admission of connections and the wait of a stopping server.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/connection_book.h"

namespace tw::remote {
namespace {

using boost::asio::ip::make_address;
using Ticket = ConnectionBook::Ticket;

TEST(ConnectionBook, CapsPerPeerInAllAndPermits) {
    ConnectionBook book(ConnectionLimits{.handshakes = 3, .per_peer = 2, .total = 4});
    std::vector<Ticket> held;
    const auto admit = [&](const char* address) {
        std::optional<Ticket> ticket = book.admit(make_address(address));
        if (ticket) held.push_back(std::move(*ticket));
        return ticket.has_value();
    };
    EXPECT_TRUE(admit("10.0.0.1"));
    EXPECT_TRUE(admit("10.0.0.1"));
    EXPECT_FALSE(admit("10.0.0.1"));  // two for one peer
    EXPECT_TRUE(admit("10.0.0.2"));
    EXPECT_FALSE(admit("10.0.0.3"));  // three handshakes running
    held[0].handshake_done();
    held[0].handshake_done();  // a permit is given back once
    EXPECT_TRUE(admit("10.0.0.3"));
    EXPECT_EQ(book.counts().open, 4u);
    EXPECT_EQ(book.counts().handshaking, 3u);
    for (Ticket& ticket : held) ticket.handshake_done();
    EXPECT_FALSE(admit("10.0.0.4"));  // four open in all
    held[1].end();
    EXPECT_TRUE(admit("10.0.0.1"));  // the peer's slot and the total's freed
    held.clear();
    EXPECT_EQ(book.counts().open, 0u);
    EXPECT_EQ(book.counts().handshaking, 0u);
}

TEST(ConnectionBook, CloseTellsEveryConnectionOnceAndWaits) {
    ConnectionBook book(ConnectionLimits{});
    book.listener_started();
    std::atomic<int> told{0};
    std::optional<Ticket> first = book.admit(make_address("127.0.0.1"));
    std::optional<Ticket> second = book.admit(make_address("127.0.0.2"));
    ASSERT_TRUE(first && second);
    first->on_stop([&] { ++told; });
    book.close();
    EXPECT_EQ(told.load(), 1);
    // A connection that asks after the close is told at once: nothing is lost
    // between its admission and its asking.
    second->on_stop([&] { ++told; });
    EXPECT_EQ(told.load(), 2);
    EXPECT_FALSE(book.admit(make_address("127.0.0.3")));
    book.close();
    EXPECT_EQ(told.load(), 2);

    EXPECT_FALSE(book.wait_until_ended(std::chrono::milliseconds(0)));
    std::thread ender([&] {
        first->end();
        second->end();
        book.listener_ended();
    });
    EXPECT_TRUE(book.wait_until_ended(std::chrono::seconds(30)));
    ender.join();
}

}  // namespace
}  // namespace tw::remote
