#pragma once
// The changes the user makes to messages: flags, moves to a folder and to
// the folder of a role. Each is made locally at once, in one transaction,
// with its changes queued for the servers; then the affected accounts'
// workers are woken and "mail-changed" lists them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "records/display.h"
#include "service/scope.h"

namespace tw::service {

// Sets or clears "seen", "flagged" or "answered". Throws Error kTooManyText,
// kNotAvailableText, "unknown flag <name>" or the database's text; nothing
// changes and nothing is announced then.
void set_flag(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
              std::string_view flag, bool value);

// Throws Error kTooManyText, kNotAvailableText, "That folder no longer
// exists" or the lower layers' texts.
void move_messages(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
                   std::int64_t folder_id);

// "trash", "junk" or "archive" (else "Unknown folder"); a missing junk or
// archive folder is first made on the server. Throws Error as above, "This
// account has no <role> folder" or the server's text.
void move_to_role(state::AppState& state, const AccountScope& scope, const std::vector<std::int64_t>& ids,
                  std::string_view role);

// The account's folder of the role (the lowest id), made on the server when
// there is none for "sent", "junk", "trash", "drafts" and "archive". Throws
// Error "unknown folder role", the database's, or create_server_folder's.
records::FolderInfo role_folder(state::AppState& state, std::int64_t account_id, std::string_view role);

}  // namespace tw::service
