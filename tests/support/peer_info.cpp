#include "support/peer_info.h"

#include <fstream>
#include <stdexcept>

#include <sys/types.h>

#include "support/paths.h"

namespace tw::test {
namespace {

std::runtime_error not_running(const std::string& name, const std::string& why) {
    return std::runtime_error("test peer \"" + name + "\" is not running (" + why +
                              "); run it through its CTest fixture, e.g. ctest -R '^peers\\." +
                              name + "\\.start$'");
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (pid <= 0 || !std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    // A zombie has exited; its parent just has not collected it yet.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

nlohmann::json read_peer(const std::string& name) {
    const auto path = peers_dir() / (name + ".json");
    std::ifstream in(path);
    if (!in) throw not_running(name, path.string() + " is missing");
    nlohmann::json peer = nlohmann::json::parse(in, nullptr, false);
    if (peer.is_discarded() || !peer.is_object() || !peer.contains("pid"))
        throw not_running(name, path.string() + " is not a peer description");
    const auto pid = peer["pid"].get<long long>();
    if (!process_alive(static_cast<pid_t>(pid)))
        throw not_running(name, "process " + std::to_string(pid) + " has gone");
    return peer;
}

std::string peer_password(const nlohmann::json& peer, const std::string& user) {
    for (const auto& entry : peer.at("users"))
        if (entry.at("user") == user) return entry.at("password").get<std::string>();
    throw std::runtime_error("test peer has no user " + user);
}

}  // namespace tw::test
