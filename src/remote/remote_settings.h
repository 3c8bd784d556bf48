#pragma once
// The three settings of remote access, read with the forgiving rules that
// keep a damaged row from turning the server on or opening it wider.
#include <cstdint>

#include "store/db/connection.h"

namespace tw::remote {

inline constexpr std::uint16_t default_remote_port = 47900;

struct RemoteSettings {
    std::uint16_t port = default_remote_port;
    bool enabled = false;
    bool lan_only = true;

    bool operator==(const RemoteSettings&) const = default;
};

// The settings as stored: remote access is on only for the value "1" of
// `remote_enabled`, limited to the local network unless `remote_lan_only`
// is exactly "0"; the port is `remote_port` as decimal digits with an
// optional leading "+", 1 to 65535, and the default port for anything else.
// A row that is missing or cannot be read takes the default. Never fails.
RemoteSettings remote_settings(store::db::Connection& connection);

// Stores the three settings ("1"/"0", the port in decimal) in one
// transaction: all of them or none. Throws Error with the database's text.
void save_remote_settings(store::db::Connection& connection, const RemoteSettings& settings);

}  // namespace tw::remote
