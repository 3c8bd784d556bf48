/*
 * Merges two sources into one list of devices: the rows the database remembers and the sessions
 * live in memory. The rows go in first, then each session updates the entry with its device id or
 * adds one, and a sort puts the latest use first. Since both steps look entries up by id, a device
 * with several accounts or sessions appears once. Database errors caught here make the list poorer
 * instead of failing it.
 */
#include "remote/remote_devices.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "base/error.h"
#include "base/unix_time.h"
#include "remote/remote_state.h"
#include "remote/sign_in.h"
#include "store/db/accounts.h"
#include "store/db/remote_devices.h"

namespace tw::remote {
namespace {

using records::RemoteDevice;

RemoteDevice device_of(const store::db::RemoteDeviceRow& row) {
    return RemoteDevice{row.device_id, row.name, {}, row.last_seen, row.last_addr, false, true};
}

void add_account(RemoteDevice& device, const std::string& email) {
    if (std::find(device.accounts.begin(), device.accounts.end(), email) == device.accounts.end())
        device.accounts.push_back(email);
}

// `make` runs only when the id is not listed yet. The returned reference holds only until the next
// call, since an insertion may move the vector's elements.
RemoteDevice& entry_of(std::vector<RemoteDevice>& devices, std::string_view device_id,
                       const auto& make) {
    auto known = std::find_if(devices.begin(), devices.end(),
                              [&](const RemoteDevice& device) { return device.device_id == device_id; });
    if (known == devices.end()) known = devices.insert(devices.end(), make());
    return *known;
}

// A failed read gives an empty map, which leaves the sessions in the list and only takes away
// their account addresses.
std::map<std::int64_t, std::string> account_addresses(store::db::Connection& connection) {
    std::map<std::int64_t, std::string> addresses;
    try {
        for (const records::Account& account : store::db::list_accounts(connection))
            addresses.emplace(account.id, account.email);
    } catch (const Error&) {
        // The sessions are listed without their addresses.
    }
    return addresses;
}

void add_remembered(std::vector<RemoteDevice>& devices, store::db::Connection& connection) {
    std::vector<store::db::RemoteDeviceRow> rows;
    try {
        // Assigned only when the whole read succeeds, so a failure adds no remembered device at
        // all.
        rows = store::db::list_remote_device_rows(connection);
    } catch (const Error&) {
        return;
    }
    // The rows come newest first, so a device's first row is its newest.
    for (const store::db::RemoteDeviceRow& row : rows)
        add_account(entry_of(devices, row.device_id, [&] { return device_of(row); }), row.email);
}

void add_connected(std::vector<RemoteDevice>& devices, store::db::Connection& connection, SessionTable& sessions) {
    const std::map<std::int64_t, std::string> addresses = account_addresses(connection);
    const std::int64_t now = std::max<std::int64_t>(0, unix_now());
    for (const LiveSession& session : sessions.live_sessions()) {
        // A device already listed from its rows keeps its stored name and accounts. A new entry
        // differs from device_of's in its last flag, false here because no row was read for it.
        RemoteDevice& device = entry_of(devices, session.device_id, [&] {
            return RemoteDevice{session.device_id, session.device_name, {}, 0, {}, false, false};
        });
        device.connected = true;
        // Live values replace the stored ones. When a device has several sessions, the last one in
        // the order of live_sessions decides the address and the time.
        device.address = session.peer.to_string();
        // Sessions report how long they have been idle, not a time of day, so the time is counted
        // back from now: 40 s idle at 1000 gives 960.
        device.last_seen = now - std::chrono::duration_cast<std::chrono::seconds>(session.idle).count();
        for (const std::int64_t account : session.accounts)
            if (const auto it = addresses.find(account); it != addresses.end()) add_account(device, it->second);
    }
}

}  // namespace

std::vector<RemoteDevice> list_remote_devices(store::db::Connection& connection, SessionTable& sessions) {
    std::vector<RemoteDevice> devices;
    add_remembered(devices, connection);
    add_connected(devices, connection, sessions);
    // Stable, so devices with equal times keep the order above, remembered ones before those known
    // only from a session.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const RemoteDevice& a, const RemoteDevice& b) { return a.last_seen > b.last_seen; });
    return devices;
}

void disconnect_device(state::AppState& app, std::string_view device_id) {
    // Held across the whole call, so the database connection stays locked while the device's
    // sessions are ended too.
    auto db = app.db.lock();
    forget_device(*db, app.remote->sessions, device_id);
}

}  // namespace tw::remote
