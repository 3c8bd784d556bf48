#pragma once
// This computer's IPv4 addresses as the remote-access page lists them, the
// ones a viewer is most likely to reach first.
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "records/remote.h"

namespace tw::remote {

using records::HostAddress;

// One IPv4 address of a network interface, as the system lists it.
struct InterfaceAddress {
    std::string name;
    boost::asio::ip::address_v4 address;
    unsigned prefix_length = 0;  // one bits of the netmask
    bool running = false;
    bool point_to_point = false;
};

// The addresses worth showing, best first: those of running interfaces
// other than loopback, link-local and 0.0.0.0. First the private ranges
// (10/8, 172.16/12, 192.168/16), then every address of the shared range
// 100.64/10 (the VPNs that use it), then other addresses, and last the
// remaining point-to-point links and single-host (/32) addresses. The
// system's order holds within each rank; an address equal to the one just
// before it is dropped. Never fails.
std::vector<HostAddress> rank_host_addresses(const std::vector<InterfaceAddress>& interfaces);

// The ranking above over the system's interfaces; an empty list when they
// cannot be listed.
std::vector<HostAddress> host_addresses();

}  // namespace tw::remote
