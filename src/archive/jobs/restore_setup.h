#pragma once
// What a restore sets up before the messages: the backup's accounts that
// are not here yet, and its folders on this computer, found or made. They
// are written one statement at a time and stay even when the messages fail.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/backup_records.h"
#include "records/account.h"
#include "store/db/connection.h"

namespace tw::archive::jobs {

inline constexpr const char* nameless_folder_text = "a folder in the backup has no name";

struct RestoredAccounts {
    std::map<std::int64_t, std::int64_t> ids;  // backup account id -> account id here
    std::vector<std::string> added;            // names of the accounts added
    std::vector<std::string> need_password;    // of those, the ones not archived
};

// Maps every backup account to the account here with the same address
// (ASCII letters without regard to case), or adds it: same names, servers
// and ports, sign-in type "password", no password, archived when it was.
// An added account never accepts invalid certificates, whatever the backup
// says, and has no saved password, not even one the keyring still holds
// under its id: the user gives both again in the account's settings, where
// its restored servers are shown. Throws Error with the store's text.
RestoredAccounts restore_accounts(store::db::Connection& connection, const std::vector<records::Account>& accounts);

// Where a backup folder's messages go.
struct FolderPlace {
    std::int64_t account_id = 0;
    std::int64_t folder_id = 0;
};

// Finds or makes each backup folder whose account was mapped, part by part
// of its name split at "/" (parts trimmed, empty ones skipped). Throws
// Error(nameless_folder_text) for a name with no part left, or the store's.
std::map<std::int64_t, FolderPlace> restore_folders(store::db::Connection& connection,
                                                    const std::vector<BackupFolder>& folders,
                                                    const std::map<std::int64_t, std::int64_t>& account_ids);

}  // namespace tw::archive::jobs
