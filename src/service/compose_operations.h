#pragma once
// Writing mail: the composer's prefilled message, saving it as a draft,
// sending it, and throwing a draft away. A draft may attach only files the
// user picked or dropped here, or that lie in the staging area (forwarded
// attachments, remote uploads), so that no page can mail an arbitrary file
// of this computer by naming it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "records/draft.h"
#include "service/scope.h"

namespace tw::service {

inline constexpr const char* kChooseAccountText = "Choose an account to send from";
inline constexpr const char* kNotADraftText = "That message is not a draft";

// The message the composer opens with for the mode ("new", "reply",
// "reply_all", "forward", "draft"); a forward's or reopened draft's
// attachments are staged. Throws Error kNotAvailableText, "No message
// selected", "That message is no longer available", "That message could
// not be read", "Account not found", or the store's text.
records::PreparedDraft compose_prepare(state::AppState& state, const AccountScope& scope, const std::string& mode,
                                       std::optional<std::int64_t> message_id,
                                       std::optional<std::int64_t> account_id, std::optional<std::string> to);

// Stores the draft in its account's drafts folder (made on the server when
// there is none), replacing the version it was reopened from, and answers
// the new draft's id. The message is built before the database is locked.
// Throws Error of the two checks below, kChooseAccountText, the text of
// making the folder, of building the message, or of storing it.
std::int64_t save_draft(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft);

// What sending could not finish after the server accepted the message.
struct SendReport {
    // One sentence each, telling the user the message was sent and what was
    // left undone; empty when everything was done.
    std::vector<std::string> warnings;
};

// Builds and sends the message, then files its copy in the Sent folder,
// removes its draft and marks the message it answers. Throws Error of the
// two checks below, kChooseAccountText, the build's, the secret store's or
// the SMTP text, all before anything was sent; once the server accepted the
// message it answers, and what could not be filed is in the report.
SendReport send_message(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft);

// Deletes the stored draft for good (here and on the server); an id of no
// message does nothing. Throws Error kNotAvailableText, kNotADraftText or
// the store's text.
void discard_draft(state::AppState& state, const AccountScope& scope, std::int64_t message_id);

// A remote caller's draft must be of an account in scope, and so must the
// messages it answers and replaces. Throws Error kNotAvailableText.
void check_draft_scope(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft);

// Throws Error "<name> can no longer be attached. Remove it and attach it
// again." for the first attachment whose file was neither picked nor
// dropped here and lies outside the staging area (or no longer exists).
void check_attachments_allowed(state::AppState& state, const records::DraftInput& draft);

}  // namespace tw::service
