/*
 * Keeps the remote access settings as text rows, flags as "1" or "0" and the port in decimal.
 * Loading judges each row on its own, so one bad row leaves the other two as stored; saving writes
 * the three rows together.
 */
#include "remote/remote_settings.h"

#include <optional>
#include <string>
#include <string_view>

#include "store/db/settings.h"
#include "store/db/transaction.h"

namespace tw::remote {
namespace {

constexpr std::string_view enabled_key = "remote_enabled";
constexpr std::string_view port_key = "remote_port";
constexpr std::string_view lan_only_key = "remote_lan_only";

// Leaves the meaning of 0 to read_port: "+8080" gives 8080 and "0" gives 0, while "++1" and "80 "
// give none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the sum never passes 65535 * 10 + 9 = 655359 and cannot
        // overflow, however long the text.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string_view flag_text(bool on) { return on ? "1" : "0"; }

std::uint16_t read_port(const std::optional<std::string>& stored) {
    const std::optional<std::uint16_t> port = stored ? parse_port(*stored) : std::nullopt;
    return port && *port != 0 ? *port : default_remote_port;
}

}  // namespace

RemoteSettings remote_settings(store::db::Connection& connection) {
    // A missing row equals neither text, which leaves `enabled` false and `lan_only` true.
    return RemoteSettings{
        .port = read_port(store::db::get_setting(connection, port_key)),
        .enabled = store::db::get_setting(connection, enabled_key) == "1",
        .lan_only = store::db::get_setting(connection, lan_only_key) != "0",
    };
}

void save_remote_settings(store::db::Connection& connection, const RemoteSettings& settings) {
    store::db::Transaction transaction(connection);
    store::db::upsert_setting(connection, enabled_key, flag_text(settings.enabled));
    store::db::upsert_setting(connection, port_key, std::to_string(settings.port));
    store::db::upsert_setting(connection, lan_only_key, flag_text(settings.lan_only));
    transaction.commit();
}

}  // namespace tw::remote
