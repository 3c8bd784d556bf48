#pragma once
// One synchronisation pass of one account: a signed-in session, the replay
// of queued changes, then either folder discovery and every folder (a full
// pass) or only the folders the replay touched, plus the inbox when asked
// (a quick pass).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imap/connect.h"
#include "imap/session.h"
#include "imap/typed_data.h"
#include "store/db/connection.h"
#include "sync/folder_roles.h"
#include "sync/sync_context.h"

namespace tw::sync {

// The worker's session slot: filled by the pass when empty, reused as it is
// when filled. The worker empties it after a failed pass.
struct CachedSession {
    std::optional<imap::ImapSession> session;
    imap::ImapCaps caps;
};

// Runs one pass for the request (Full, Inbox or Changes), after removing
// the message files whose removal an interrupted run left queued. Answers the
// problems the pass went on after (changes the server did not take, folders
// it would not open); when there are any, the account's status already
// shows them as "error". An archived account answers at once. Throws Error:
// "account removed" when the account row is gone, the texts of the password
// store, of imap_connect and of the database unchanged, or the first error
// of the replay or of a folder.
std::vector<std::string> sync_account(const SyncContext& context, store::db::Connection& connection,
                                      std::int64_t account_id, CachedSession& cached, SyncRequest request,
                                      const imap::ConnectOptions& options = {});

// Writes the discovered folders of the account (insert or update by path)
// in one transaction; ids, local flags and UIDVALIDITY of existing rows stay.
void save_discovered_folders(store::db::Connection& connection, std::int64_t account_id,
                             const std::vector<DiscoveredFolder>& folders);

// Removes the account's server folders whose paths are not listed, with
// their messages. A folder holding messages that exist only here (no UID,
// or an upload still queued) becomes a folder on this computer instead,
// keeping those messages.
void remove_unlisted_folders(store::db::Connection& connection, std::int64_t account_id,
                             const std::vector<DiscoveredFolder>& listed);

}  // namespace tw::sync
