// The local-network rule over the edges of every range it admits.
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "remote/local_peer.h"

namespace tw::remote {
namespace {

// Checks which addresses count as local by taking the first and last addresses of the admitted
// ranges and the ones just outside them. Each test hands a table of address texts and expected
// answers to expect_cases, which parses each text and asks is_local_peer. The tables cover plain
// IPv4, plain IPv6 and IPv4 addresses embedded in IPv6.
struct Case {
    std::string address;
    bool local;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(is_local_peer(boost::asio::ip::make_address(c.address)), c.local) << c.address;
}

TEST(LocalPeer, Ipv4RangesAndTheirNeighbours) {
    expect_cases({
        {"10.1.2.3", true},        {"10.0.0.0", true},         {"10.255.255.255", true},
        {"9.255.255.255", false},  {"11.0.0.0", false},
        {"127.0.0.1", true},       {"127.255.255.254", true},  {"126.255.255.255", false},
        {"128.0.0.0", false},
        {"172.16.0.0", true},      {"172.31.255.255", true},   {"172.15.255.255", false},
        {"172.32.0.1", false},
        {"192.168.0.1", true},     {"192.168.255.255", true},  {"192.167.255.255", false},
        {"192.169.0.0", false},
        {"169.254.9.9", true},     {"169.253.255.255", false}, {"169.255.0.0", false},
        {"100.64.0.0", true},      {"100.127.0.1", true},      {"100.63.255.255", false},
        {"100.128.0.1", false},
        {"8.8.8.8", false},        {"0.0.0.0", false},         {"255.255.255.255", false},
    });
}

// fc00::/7 takes in both fc and fd, and fe80::/10 runs up to febf, so fec0::1 is already outside.
// A scope such as %1 does not change the answer.
TEST(LocalPeer, Ipv6LoopbackUniqueLocalAndLinkLocalOnly) {
    expect_cases({
        {"::1", true},         {"::", false},            {"::2", false},        {"0:0:0:0:0:1:0:1", false},
        {"fd00::5", true},     {"fc00::", true},         {"fdff:ffff::1", true}, {"fbff:ffff::1", false},
        {"fe00::1", false},
        {"fe80::1", true},     {"febf:ffff::1", true},   {"fe7f::1", false},    {"fec0::1", false},
        {"fe80::1%1", true},
        {"2001:db8::1", false}, {"ff02::1", false},
    });
}

TEST(LocalPeer, MappedIpv4IsJudgedByItsIpv4AddressOtherEmbeddingsAreNot) {
    expect_cases({
        {"::ffff:192.168.1.5", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:100.64.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::ffff:172.32.0.1", false},
        // The IPv4-compatible form, a NAT64 prefix and a near miss of the
        // mapped prefix are IPv6 addresses of their own.
        {"::192.168.1.5", false},
        {"::127.0.0.1", false},
        {"64:ff9b::192.168.1.5", false},
        {"::fffe:c0a8:105", false},
        {"0:0:0:0:1:ffff:c0a8:105", false},
    });
}

}  // namespace
}  // namespace tw::remote
