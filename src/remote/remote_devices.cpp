#include "remote/remote_devices.h"

#include <algorithm>
#include <string>

#include "base/error.h"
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

}  // namespace

std::vector<RemoteDevice> list_remote_devices(store::db::Connection& connection) {
    std::vector<store::db::RemoteDeviceRow> rows;
    try {
        rows = store::db::list_remote_device_rows(connection);
    } catch (const Error&) {
        return {};
    }
    // The rows come newest first, so a device's first row is its newest.
    std::vector<RemoteDevice> devices;
    for (const store::db::RemoteDeviceRow& row : rows) {
        auto known = std::find_if(devices.begin(), devices.end(),
                                  [&](const RemoteDevice& device) { return device.device_id == row.device_id; });
        if (known == devices.end()) known = devices.insert(devices.end(), device_of(row));
        add_account(*known, row.email);
    }
    return devices;
}

void disconnect_device(state::AppState& app, std::string_view device_id) {
    auto db = app.db.lock();
    try {
        store::db::forget_remote_device(*db, device_id);
    } catch (const Error&) {
        // What could not be deleted stays listed, and can be tried again.
    }
}

}  // namespace tw::remote
