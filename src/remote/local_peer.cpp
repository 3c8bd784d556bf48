/*
 * Decides whether a peer address counts as local by comparing its leading bits with fixed ranges.
 * An IPv4 address is held against a table; an IPv6 address is first checked for the IPv4-mapped
 * form, which goes back to the IPv4 table, and only then against the IPv6 ranges. An address that
 * matches nothing falls through to false.
 */
#include "remote/local_peer.h"

#include <array>
#include <cstdint>

namespace tw::remote {
namespace {

namespace ip = boost::asio::ip;

// `network` must have no bits set beyond `prefix_length`: in_range compares it with a masked
// address, so a stray low bit would make the range match nothing.
struct Ipv4Range {
    std::uint32_t network;
    unsigned prefix_length;
};

constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

constexpr std::array<Ipv4Range, 6> local_ipv4_ranges = {{
    {ipv4(10, 0, 0, 0), 8},       // private
    {ipv4(127, 0, 0, 0), 8},      // loopback
    {ipv4(172, 16, 0, 0), 12},    // private
    {ipv4(192, 168, 0, 0), 16},   // private
    {ipv4(169, 254, 0, 0), 16},   // link-local
    {ipv4(100, 64, 0, 0), 10},    // shared address space (carrier-grade NAT, many VPNs)
}};

bool in_range(std::uint32_t address, const Ipv4Range& range) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.prefix_length);
    return (address & mask) == range.network;
}

bool is_local_ipv4(const ip::address_v4& address) {
    const std::uint32_t value = address.to_uint();
    for (const Ipv4Range& range : local_ipv4_ranges)
        if (in_range(value, range)) return true;
    return false;
}

bool is_ipv6_loopback(const ip::address_v6::bytes_type& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] != 0) return false;
    return bytes.back() == 1;
}

// The first 80 bits zero and the next 16 all ones.
bool is_ipv4_mapped(const ip::address_v6::bytes_type& bytes) {
    for (std::size_t i = 0; i < 10; ++i)
        if (bytes[i] != 0) return false;
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

bool is_local_ipv6(const ip::address_v6& address) {
    const ip::address_v6::bytes_type bytes = address.to_bytes();
    if (is_ipv4_mapped(bytes)) return is_local_ipv4(ip::make_address_v4(ip::v4_mapped, address));
    const bool unique_local = (bytes[0] & 0xfe) == 0xfc;
    const bool link_local = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    return unique_local || link_local || is_ipv6_loopback(bytes);
}

}  // namespace

bool is_local_peer(const ip::address& address) {
    return address.is_v4() ? is_local_ipv4(address.to_v4()) : is_local_ipv6(address.to_v6());
}

}  // namespace tw::remote
