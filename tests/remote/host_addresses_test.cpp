// Which of this computer's addresses the remote-access page lists, in which
// order: the ranking over chosen interface lists, and the system's own
// interfaces read in a network namespace of the test's making.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/host_addresses.h"

namespace tw::remote {
namespace {

InterfaceAddress entry(std::string name, const std::string& address, unsigned prefix, bool running = true,
                       bool point_to_point = false) {
    return {std::move(name), boost::asio::ip::make_address_v4(address), prefix, running, point_to_point};
}

TEST(HostAddresses, RankedPrivateThenSharedThenOthersThenLinksAndSingleHosts) {
    struct Case {
        std::string what;
        std::vector<InterfaceAddress> interfaces;
        std::vector<HostAddress> listed;
    };
    const std::vector<Case> cases = {
        {"the three kinds of a typical VPN user, listed out of order",
         {entry("tun0", "192.168.7.2", 32, true, true), entry("ts0", "100.100.1.1", 32), entry("eth0", "10.0.0.5", 24)},
         {{"10.0.0.5", "eth0"}, {"100.100.1.1", "ts0"}, {"192.168.7.2", "tun0"}}},
        {"each private range ranks first, a public address after the shared range",
         {entry("pub", "203.0.113.9", 24), entry("cg", "100.127.255.1", 10), entry("a", "172.31.0.2", 16),
          entry("b", "192.168.1.4", 24), entry("c", "10.9.9.9", 8)},
         {{"172.31.0.2", "a"}, {"192.168.1.4", "b"}, {"10.9.9.9", "c"}, {"100.127.255.1", "cg"},
          {"203.0.113.9", "pub"}}},
        {"just outside the private and shared ranges counts as public",
         {entry("x", "172.32.0.1", 16), entry("y", "100.128.0.1", 16), entry("z", "192.168.0.1", 24)},
         {{"192.168.0.1", "z"}, {"172.32.0.1", "x"}, {"100.128.0.1", "y"}}},
        {"a point-to-point link or a /32 ranks last unless it is in the shared range",
         {entry("p2p", "10.8.0.2", 24, true, true), entry("host", "192.168.5.5", 32), entry("wg", "100.64.0.7", 32, true, true),
          entry("pub", "198.51.100.4", 24)},
         {{"100.64.0.7", "wg"}, {"198.51.100.4", "pub"}, {"10.8.0.2", "p2p"}, {"192.168.5.5", "host"}}},
        {"loopback, link-local, unspecified and stopped interfaces are dropped",
         {entry("lo", "127.0.0.1", 8), entry("lo", "127.1.2.3", 8), entry("eth0", "169.254.3.3", 16),
          entry("any", "0.0.0.0", 0), entry("down", "192.168.9.9", 24, false), entry("eth1", "10.1.1.1", 24)},
         {{"10.1.1.1", "eth1"}}},
        {"an address repeated right after itself in the ranked list is listed once",
         {entry("br0", "192.168.1.4", 24), entry("eth0", "192.168.1.4", 24), entry("eth1", "10.0.0.2", 24)},
         {{"192.168.1.4", "br0"}, {"10.0.0.2", "eth1"}}},
        {"nothing to list", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rank_host_addresses(c.interfaces), c.listed) << c.what;
}

// --- The system's interfaces ---------------------------------------------

bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A tun device held open, so that its link is up and running.
int open_tun(const char* name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return ::ioctl(fd, TUNSETIFF, &request) == 0 ? fd : -1;
}

// The lines "address name" of host_addresses() as seen in a new network
// namespace with these interfaces: eth0 (10.0.0.5/24, and 169.254.3.3/16),
// ts0 (100.100.1.1/32), a point-to-point tun0 (192.168.7.2 to 192.168.7.1),
// a link without carrier down0 (10.2.2.2/24) and loopback. Runs in a child,
// so that the test's own process keeps its network; "skip: ..." when this
// machine does not let it make a namespace, "failed: ..." when setting up
// failed.
std::string listed_in_namespace() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "failed: pipe";
    const pid_t child = ::fork();
    if (child < 0) return "failed: fork";
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string out;
        if (::unshare(CLONE_NEWNET) != 0) {
            out = std::string("skip: no network namespace: ") + std::strerror(errno);
        } else if (open_tun("tun0") < 0 ||
                   !run_shell("ip link set lo up && "
                              "ip link add eth0 type veth peer name ts0 && ip link set eth0 up && ip link set ts0 up && "
                              "ip addr add 10.0.0.5/24 dev eth0 && ip addr add 169.254.3.3/16 dev eth0 && "
                              "ip addr add 100.100.1.1/32 dev ts0 && "
                              "ip link set tun0 up && ip addr add 192.168.7.2 peer 192.168.7.1 dev tun0 && "
                              "ip link add down0 type veth peer name down1 && ip link set down0 up && "
                              "ip addr add 10.2.2.2/24 dev down0")) {
            out = "failed: setting up the interfaces";
        } else {
            for (const HostAddress& listed : host_addresses()) out += listed.address + " " + listed.name + "\n";
        }
        const ssize_t written = ::write(pipe_ends[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

TEST(HostAddresses, ReadsRunningLinksPrefixesAndPointToPointFromTheSystem) {
    const std::string listed = listed_in_namespace();
    if (listed.starts_with("skip: ")) GTEST_SKIP() << listed;
    EXPECT_EQ(listed, "10.0.0.5 eth0\n100.100.1.1 ts0\n192.168.7.2 tun0\n");
}

}  // namespace
}  // namespace tw::remote
