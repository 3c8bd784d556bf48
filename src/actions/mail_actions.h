#pragma once
// The local half of the user's changes to stored messages: moving them, to
// a folder or to the folder of a role, deleting them for good, and setting
// or clearing a flag. Each action changes the rows (and message files) at
// once and queues one change per server folder concerned for the account's
// worker to replay; folders kept only on this computer never queue one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "actions/message_refs.h"
#include "store/db/connection.h"

namespace tw::actions {

// One change of the user's, made inside the caller's open transaction: its
// connection and the data directory. The files of deleted messages go when
// that transaction commits, and files written for it go again when it rolls
// back (store/db/file_removals.h).
struct MailChange {
    store::db::Connection& connection;
    std::filesystem::path data_dir;
};

// Every action below: the first error ends it at once, with the changes made
// so far left in the caller's transaction, which the caller then does not
// commit. Ids that name no message are skipped. Errors other than the texts
// named are the database's, the message files' or the queue's, unchanged.

// Sets the column "seen", "flagged" or "answered" of the messages and queues
// the matching \Seen, \Flagged or \Answered change for server folders. Only
// accounts with a queued change are affected. Throws Error "unknown flag
// <name>" for any other name, before anything is read.
AffectedAccounts set_message_flag(store::db::Connection& connection, const std::vector<std::int64_t>& message_ids,
                                  std::string_view flag, bool value);

// Deletes the messages for good, here and (through a queued Delete) on the
// server unless their folder is kept here only.
AffectedAccounts erase_messages(MailChange& change, const std::vector<std::int64_t>& message_ids);

// Moves the messages into the folder: within one server account as a server
// move; between a server folder and one kept here by deleting at the source
// or uploading to the destination; to another account as a copy uploaded
// there and a deletion at the source. Messages already in the folder stay
// untouched. Throws Error "That folder no longer exists".
AffectedAccounts move_messages_to_folder(MailChange& change, const std::vector<std::int64_t>& message_ids,
                                         std::int64_t destination_folder_id);

// Moves each account's messages to that account's folder of the role,
// accounts in ascending id order. "trash" deletes for good what already is
// in the trash or in a folder kept here, and everything when the account
// has no trash folder; "archive" prefers the account's own folder named by
// the setting "archive_local_<account id>". Throws Error "This account has
// no <role> folder" for a missing folder of any other role; accounts before
// it in id order are already changed then.
AffectedAccounts move_messages_to_role(MailChange& change, const std::vector<std::int64_t>& message_ids,
                                       std::string_view role);

// The folder named by a setting value: a signed decimal 64-bit integer with
// an optional leading sign and digits only; nothing for any other text.
std::optional<std::int64_t> parse_folder_setting(std::string_view text);

}  // namespace tw::actions
