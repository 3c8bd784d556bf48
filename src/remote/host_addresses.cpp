/*
 * Copies the system's IPv4 interface entries into plain records, then filters, ranks and sorts
 * them for display. host_addresses makes the system call and hands its records to
 * rank_host_addresses, which asks the system nothing and so gives the same result for the same
 * input.
 */
#include "remote/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

namespace tw::remote {
namespace {

namespace ip = boost::asio::ip;

bool in_network(const ip::address_v4& address, std::uint32_t network, unsigned prefix_length) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - prefix_length);
    return (address.to_uint() & mask) == network;
}

bool worth_showing(const InterfaceAddress& entry) {
    const ip::address_v4& address = entry.address;
    return entry.running && !address.is_unspecified() && !in_network(address, 0x7f000000, 8) &&
           !in_network(address, 0xa9fe0000, 16);
}

// Lower ranks are listed first.
int address_rank(const InterfaceAddress& entry) {
    const ip::address_v4& address = entry.address;
    if (in_network(address, 0x64400000, 10)) return 1;
    if (entry.point_to_point || entry.prefix_length >= 32) return 3;
    if (in_network(address, 0x0a000000, 8) || in_network(address, 0xac100000, 12) ||
        in_network(address, 0xc0a80000, 16))
        return 0;
    return 2;
}

struct IfAddrsFree {
    void operator()(ifaddrs* list) const noexcept { ::freeifaddrs(list); }
};

// The caller must have checked for AF_INET. The system stores the address in network byte order,
// while address_v4 takes host order.
ip::address_v4 ipv4_of(const sockaddr* address) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return ip::address_v4(ntohl(in->sin_addr.s_addr));
}

unsigned prefix_length_of(const sockaddr* netmask) {
    if (netmask == nullptr || netmask->sa_family != AF_INET) return 0;
    return static_cast<unsigned>(std::popcount(ipv4_of(netmask).to_uint()));
}

InterfaceAddress interface_address_of(const ifaddrs& entry) {
    return InterfaceAddress{
        .name = entry.ifa_name != nullptr ? entry.ifa_name : "",
        .address = ipv4_of(entry.ifa_addr),
        .prefix_length = prefix_length_of(entry.ifa_netmask),
        .running = (entry.ifa_flags & IFF_RUNNING) != 0,
        .point_to_point = (entry.ifa_flags & IFF_POINTOPOINT) != 0,
    };
}

}  // namespace

std::vector<HostAddress> rank_host_addresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<const InterfaceAddress*> kept;
    for (const InterfaceAddress& entry : interfaces)
        if (worth_showing(entry)) kept.push_back(&entry);
    std::stable_sort(kept.begin(), kept.end(), [](const InterfaceAddress* a, const InterfaceAddress* b) {
        return address_rank(*a) < address_rank(*b);
    });
    std::vector<HostAddress> ranked;
    for (const InterfaceAddress* entry : kept) {
        std::string text = entry->address.to_string();
        // Sorting comes first, so only neighbours in the final order are compared, and the first
        // interface's name stays.
        if (!ranked.empty() && ranked.back().address == text) continue;
        ranked.push_back(HostAddress{std::move(text), entry->name});
    }
    return ranked;
}

std::vector<HostAddress> host_addresses() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return {};
    const std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    std::vector<InterfaceAddress> interfaces;
    // An interface without an address has a null ifa_addr, so that is tested before its family.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
            interfaces.push_back(interface_address_of(*entry));
    return rank_host_addresses(interfaces);
}

}  // namespace tw::remote
