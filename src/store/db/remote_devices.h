#pragma once
// The computers remembered for remote access (table remote_devices): one row
// per device and account, keyed by the hash of the device's token.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/db/connection.h"

namespace tw::store::db {

struct RemoteDeviceRow {
    std::string device_id;
    std::string name;
    std::string email;  // of the account the row opens
    std::int64_t last_seen = 0;
    std::string last_addr;
};

// Every row whose account still exists, the most recently seen first.
// Throws Error with the library's text.
std::vector<RemoteDeviceRow> list_remote_device_rows(Connection& connection);

// Forgets every row of the device, for all its accounts. Throws Error.
void forget_remote_device(Connection& connection, std::string_view device_id);

}  // namespace tw::store::db
