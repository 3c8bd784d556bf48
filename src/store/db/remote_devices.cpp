#include "store/db/remote_devices.h"

#include "store/db/query.h"
#include "store/db/transaction.h"

namespace tw::store::db {

std::vector<RemoteDeviceRow> list_remote_device_rows(Connection& connection) {
    return query_list(connection,
                      "SELECT d.device_id, d.name, a.email, d.last_seen, d.last_addr FROM remote_devices d "
                      "JOIN accounts a ON a.id = d.account_id ORDER BY d.last_seen DESC",
                      {}, [](const Row& row) {
                          return RemoteDeviceRow{row.text(0), row.text(1), row.text(2), row.integer(3), row.text(4)};
                      });
}

void forget_remote_device(Connection& connection, std::string_view device_id) {
    execute(connection, "DELETE FROM remote_devices WHERE device_id = ?1", {device_id});
}

void note_remote_device_resume(Connection& connection, std::string_view token_hash, std::int64_t now,
                               std::string_view address) {
    execute(connection, "UPDATE remote_devices SET last_seen = ?1, last_addr = ?2 WHERE token_hash = ?3",
            {now, address, token_hash});
}

void remember_remote_device(Connection& connection, const RememberedDevice& device) {
    Transaction transaction(connection);
    execute(connection, "DELETE FROM remote_devices WHERE device_id = ?1 AND account_id = ?2",
            {device.device_id, device.account_id});
    execute(connection,
            "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, last_seen, last_addr) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6)",
            {device.account_id, device.device_id, device.token_hash, device.name, device.now, device.address});
    transaction.commit();
}

}  // namespace tw::store::db
