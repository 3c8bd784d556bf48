#include "store/db/remote_devices.h"

#include "store/db/query.h"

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

}  // namespace tw::store::db
