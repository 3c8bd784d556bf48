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

// Notes a resume with the token: when and from where. Throws Error.
void note_remote_device_resume(Connection& connection, std::string_view token_hash, std::int64_t now,
                               std::string_view address);

struct RememberedDevice {
    std::int64_t account_id = 0;
    std::string device_id;
    std::string token_hash;
    std::string name;
    std::int64_t now = 0;
    std::string address;
};

// Replaces the device's row for the account (its old token stops working)
// in one transaction: both steps or neither. Throws Error.
void remember_remote_device(Connection& connection, const RememberedDevice& device);

}  // namespace tw::store::db
