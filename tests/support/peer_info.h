#pragma once
// Reads the descriptions that the test peers (tests/peers/) write while they
// run: ports, CA certificate, users, tokens and folders, as JSON.
#include <string>

#include <nlohmann/json.hpp>

namespace tw::test {

// The parsed <peers_dir>/<name>.json of a running peer ("dovecot_full",
// "dovecot_trimmed", "smtp"). Throws std::runtime_error, which fails the
// calling test with the reason, when the file is missing or unreadable or its
// process no longer runs (its CTest fixture was not started).
nlohmann::json read_peer(const std::string& name);

// The password of `user` in a peer description; throws when it has none.
std::string peer_password(const nlohmann::json& peer, const std::string& user);

}  // namespace tw::test
