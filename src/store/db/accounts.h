#pragma once
// Account rows: reading, saving, and removing an account entirely or
// keeping only its folders on this computer.
#include <cstdint>
#include <optional>
#include <vector>

#include "records/account.h"
#include "store/db/connection.h"

namespace tw::store::db {

// Every account, ordered by id. Throws Error (a stored port outside 0-65535
// is a conversion error, never truncated).
std::vector<records::Account> list_accounts(Connection& connection);

// The account, or nullopt when no row has that id. Throws Error.
std::optional<records::Account> get_account(Connection& connection, std::int64_t account_id);

// Saves the input and answers the account's id: a new row (sign-in type
// "password", not archived) when the input has no id, else the editable
// columns of that row. Throws Error "That is not available" when the id
// names no account; the password is never stored here.
std::int64_t upsert_account(Connection& connection, const records::AccountInput& input);

// For a synchronisation pass about to write what it brought from the server,
// inside its transaction: throws Error "account removed" when the account
// was deleted meanwhile and "account archived" when it was archived, so that
// nothing is written back into it.
void require_active_account(Connection& connection, std::int64_t account_id);

// Removes the account's server folders with their messages and its queued
// changes, and marks it archived; its folders on this computer stay. The
// deleted messages' files go when the caller's transaction commits.
void archive_account(Connection& connection, std::int64_t account_id);

// Removes every row of the account: messages with their search rows,
// folders, queued changes, remembered remote devices and the account row.
// Its message files and mail folder go when the caller's transaction
// commits.
void delete_account_rows(Connection& connection, std::int64_t account_id);

// Forgets every remote device remembered for the account, so that none of
// their tokens signs in to it again. Throws Error.
void forget_account_devices(Connection& connection, std::int64_t account_id);

}  // namespace tw::store::db
