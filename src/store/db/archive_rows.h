#pragma once
// What the background jobs read of the store in bulk: the messages of a
// folder as an export or a backup walks them, message counts for progress,
// the Message-IDs a folder already holds, and every setting.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/db/connection.h"

namespace tw::store::db {

// One stored message as an export or a backup reads it.
struct ExportRow {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string from_addr;
    std::string subject;
    std::int64_t date = 0;
    bool seen = false;
    bool flagged = false;

    bool operator==(const ExportRow&) const = default;
};

// The folder's messages, oldest first (by date, then id). Throws Error with
// the library's text for the query and for the first row that does not read.
std::vector<ExportRow> export_rows(Connection& connection, std::int64_t folder_id);

// The sum of the folders' message counts; a count that fails adds 0.
std::uint64_t count_folder_messages(Connection& connection, std::span<const std::int64_t> folder_ids);

// The non-empty Message-IDs of the folder's messages; rows that do not read
// are skipped. Throws Error when the query cannot run.
std::unordered_set<std::string> folder_message_ids(Connection& connection, std::int64_t folder_id);

// Every setting, key -> value; rows that do not read are skipped. Throws
// Error when the query cannot run.
std::map<std::string, std::string> read_all_settings(Connection& connection);

}  // namespace tw::store::db
