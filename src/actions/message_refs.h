#pragma once
// The stored messages an action names, looked up and grouped by the server
// folder that holds them, and the pieces of the queued records made from
// them.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/op.h"
#include "store/db/connection.h"
#include "store/db/message_rows.h"

namespace tw::actions {

// The accounts an action changed, so that the caller can wake their workers
// and announce the change.
using AffectedAccounts = std::set<std::int64_t>;

// A folder group's key: (account id, folder path). Within one account a path
// names exactly one folder, so a group's rows share folder, role and `local`.
using FolderKey = std::pair<std::int64_t, std::string>;
using FolderGroups = std::map<FolderKey, std::vector<store::db::MessageLocation>>;

// Where each id lives, in the order of the ids; ids without a message are
// skipped. Throws the first database Error.
std::vector<store::db::MessageLocation> load_message_refs(store::db::Connection& connection,
                                                          const std::vector<std::int64_t>& message_ids);

// The rows by (account id, folder path), each list in the rows' order; the
// map's order (account ascending, then path bytewise) is the order in which
// actions visit the groups. Cannot fail.
FolderGroups group_by_folder(const std::vector<store::db::MessageLocation>& rows);

// "\Seen" when seen, then "\Flagged" when flagged. Cannot fail.
std::vector<std::string> imap_flag_list(bool seen, bool flagged);

// The rows as the server will be asked to find them: UID and Message-ID as
// stored. Cannot fail.
std::vector<records::Target> targets_of(const std::vector<store::db::MessageLocation>& rows);
std::vector<std::int64_t> ids_of(const std::vector<store::db::MessageLocation>& rows);

// True when the row's Message-ID is absent or empty: the replay cannot find
// such a message again by Message-ID.
bool lacks_message_id(const store::db::MessageLocation& row);

// Runs the statement once per chunk of at most store::db::ids_per_statement
// ids, in order, its "{}" replaced by the chunk's ids in decimal joined by
// ","; `value` is bound as ?1 in every chunk. The statement text is the
// program's own.
// Throws the first database Error; earlier chunks stay done.
void execute_for_ids(store::db::Connection& connection, std::string_view statement_template, std::int64_t value,
                     const std::vector<std::int64_t>& ids);

}  // namespace tw::actions
