#pragma once
// Single-row and short list lookups used across the program. A result of
// nullopt means the statement found no row (no such folder or message);
// every failure throws Error with the library's text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db/account_scope.h"
#include "store/db/connection.h"

namespace tw::store::db {

// The folder's last seen UIDVALIDITY: nullopt without the folder, an inner
// nullopt when none was stored yet.
std::optional<std::optional<std::int64_t>> query_folder_uidvalidity(Connection& connection, std::int64_t folder_id);

struct FlaggedDate {
    bool flagged = false;
    std::int64_t date = 0;
};
std::optional<FlaggedDate> query_flagged_date(Connection& connection, std::int64_t message_id);
std::optional<std::int64_t> query_message_date(Connection& connection, std::int64_t message_id);
std::optional<bool> query_message_answered(Connection& connection, std::int64_t message_id);
std::optional<std::int64_t> query_folder_account(Connection& connection, std::int64_t folder_id);

// True when any of the messages belongs to an account outside the scope.
// Ids that match no message count as inside.
bool query_messages_outside_scope(Connection& connection, const std::vector<std::int64_t>& message_ids,
                                  const AccountScope& scope);

// Messages in folders on this computer, over every account.
std::int64_t query_local_message_count(Connection& connection);
std::int64_t query_folder_message_count(Connection& connection, std::int64_t folder_id);

// The account of a remembered remote device with that token hash and device
// id, when the account still exists.
std::optional<std::int64_t> query_device_account(Connection& connection, std::string_view token_hash,
                                                 std::string_view device_id);

// The folder's messages that have a server UID.
std::vector<std::int64_t> query_folder_uid_message_ids(Connection& connection, std::int64_t folder_id);

}  // namespace tw::store::db
