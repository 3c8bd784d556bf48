#pragma once
// The database schema: created and brought up to date at every start of the
// commands' connection, and the per-table row counts.
#include <array>
#include <cstdint>
#include <string_view>

#include "store/db/connection.h"

namespace tw::store::db {

// The tables table_counts reports, in its order.
inline constexpr std::array<std::string_view, 7> counted_tables = {
    "accounts", "folders", "messages", "msg_fts", "ops", "settings", "remote_devices"};

// Creates missing tables, indexes and columns and drops the replaced folder
// index, then removes the message files whose removal an earlier run left
// queued. Every step is idempotent. Throws Error at the first failing
// statement; those before it stay in effect.
void migrate(Connection& connection);

// Adds the column as "INTEGER NOT NULL DEFAULT 0" when the table lacks it.
// Both names are fixed texts of the program, never input.
void ensure_column(Connection& connection, std::string_view table, std::string_view column);

// The row count of each counted table, -1 for a table that does not exist.
// Throws Error at the first failing statement.
std::array<std::int64_t, counted_tables.size()> table_counts(Connection& connection);

}  // namespace tw::store::db
