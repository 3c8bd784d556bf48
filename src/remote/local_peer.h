#pragma once
// The local-network rule: which peers may connect while remote access is
// limited to the local network and VPNs.
#include <boost/asio/ip/address.hpp>

namespace tw::remote {

// True exactly for private, loopback, link-local and shared (carrier-grade
// NAT) IPv4 addresses, the IPv6 loopback ::1, unique local (fc00::/7) and
// link-local (fe80::/10) IPv6 addresses, and IPv4-mapped IPv6 addresses
// whose IPv4 address is local. Everything else, the unspecified address and
// the IPv4-compatible form ::a.b.c.d among them, is false. Never fails.
bool is_local_peer(const boost::asio::ip::address& address);

}  // namespace tw::remote
