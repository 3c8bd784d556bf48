#pragma once
// The JSON objects inside a backup's records, and the rules by which a
// reader takes them: the header record (kind 1) with the accounts, folders
// and settings, one message record (kind 2) per message, the end record
// (kind 9). Objects are built as maps, so their keys come out in byte order.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/backup_reader.h"
#include "records/account.h"

namespace tw::archive {

inline constexpr std::string_view backup_app_version = "0.1.0";
inline constexpr std::int64_t backup_format_version = 1;

// A folder kept on this computer; a local folder's name is its path below
// the local root, parts joined with "/".
struct BackupFolder {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string name;

    bool operator==(const BackupFolder&) const = default;
};

struct BackupHeaderContent {
    std::vector<records::Account> accounts;
    std::vector<BackupFolder> folders;
    std::map<std::string, std::string> settings;
};

struct BackupMessageInfo {
    std::optional<std::int64_t> folder;  // none: matches no folder
    std::int64_t date = 0;
    bool seen = true;
    bool flagged = false;
    bool answered = false;

    bool operator==(const BackupMessageInfo&) const = default;
};

// The local date and time in RFC 3339 with the local offset, the fraction
// of a second in 3, 6 or 9 digits (the fewest that hold it) or left out
// when zero: 2026-12-12T23:16:00.500+01:00.
std::string rfc3339_local(std::chrono::system_clock::time_point when);

nlohmann::json backup_header_object(const BackupHeaderContent& content, const std::string& made);
nlohmann::json backup_message_object(const BackupMessageInfo& message);
nlohmann::json backup_end_object(std::uint64_t messages);

// Checks that a backup's first record is a header of version 1 and reads
// it. Throws BackupError(not_a_backup) for another kind, a non-object or a
// version other than the integer 1; BackupError(damaged) for an account
// that does not read as an Account. A missing or non-array `accounts` or
// `folders` is empty; folders without an integer `id` and `account_id` and
// a text `name` are left out; settings whose value is not text are left out.
BackupHeaderContent read_backup_header(const BackupRecord& record);

// A message object as a reader takes it: a missing or mistyped `seen` is
// true, `flagged` and `answered` false, `date` 0; `folder` must be an
// integer fitting 64 bits.
BackupMessageInfo read_backup_message(const nlohmann::json& value);

}  // namespace tw::archive
