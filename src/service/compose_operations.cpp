/*
 * Prepares, stores, sends and discards drafts. Saving and sending begin alike: scope check,
 * attachment check, account, built message. They part after that, one storing the message as a
 * draft, the other passing it to the mail server and then filing the copy. Both hold the database
 * lock only in short blocks, so reading attachments and talking to the server do not keep other
 * users of the database waiting. Change notices go out after the lock is released.
 */
#include "service/compose_operations.h"

#include <exception>
#include <utility>

#include "base/error.h"
#include "base/secret_text.h"
#include "content/compose/build_message.h"
#include "content/smtp/smtp_send.h"
#include "filing/compose_from_store.h"
#include "filing/staged_files.h"
#include "records/server_endpoints.h"
#include "service/account_servers.h"
#include "service/attachable_files.h"
#include "service/change_notices.h"
#include "service/message_changes.h"
#include "service/transactions.h"
#include "store/db/accounts.h"
#include "store/db/message_rows.h"
#include "store/secret_entries.h"

namespace tw::service {
namespace {

// The account the draft is sent from, read under the database lock.
records::Account sending_account(state::AppState& state, std::int64_t account_id) {
    auto db = state.db.lock();
    std::optional<records::Account> account = store::db::get_account(*db, account_id);
    if (!account) throw Error(kChooseAccountText);
    // The account is returned by value, so the caller can go on using it after the lock ends with
    // this function.
    return std::move(*account);
}

// Works from the account, the draft and the data folder alone, without the database, which is why
// callers can run it unlocked.
content::BuiltMessage build(const state::AppState& state, const records::Account& account,
                            const records::DraftInput& draft) {
    return content::build_message(account, draft, filing::staged_file_reader(state.data_dir));
}

// Carries the two message ids a draft may refer to into the storing step; either can be empty, as
// for a new message.
filing::DraftRefs refs_of(const records::DraftInput& draft) {
    return {.reply_to_id = draft.reply_to_id, .draft_id = draft.draft_id};
}

// Files the message that has gone out. Nothing here may turn the send into
// a failure: the user would send it a second time.
std::vector<std::string> file_sent_message(state::AppState& state, const records::Account& account,
                                           const records::DraftInput& draft, const content::BuiltMessage& message) {
    // Taking the lock is inside the try as well. Partial trouble comes back in left_undone, while
    // an exception is turned into one warning that covers all three steps.
    try {
        auto db = state.db.lock();
        return file_sent_copy_tx(*db, state.data_dir, account, refs_of(draft), message).left_undone;
    } catch (const std::exception& error) {
        return {"The message was sent, but its copy, its draft and its reply mark could not be saved: " +
                std::string(error.what())};
    }
}

}  // namespace

records::PreparedDraft compose_prepare(state::AppState& state, const AccountScope& scope, const std::string& mode,
                                       std::optional<std::int64_t> message_id,
                                       std::optional<std::int64_t> account_id, std::optional<std::string> to) {
    // One lock spans the checks and the preparation, so the message that passed the check is the
    // one the composer is filled from.
    auto db = state.db.lock();
    if (message_id) check_messages_scope(scope, *db, {*message_id});
    if (account_id) check_account_scope(scope, *account_id);
    const content::ComposeRequest request{
        .mode = mode, .message_id = message_id, .account_id = account_id, .to = std::move(to)};
    return filing::prepare_compose(*db, state.data_dir, request);
}

std::int64_t save_draft(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft) {
    check_draft_scope(state, scope, draft);
    check_attachments_allowed(state, draft);
    const records::Account account = sending_account(state, draft.account_id);
    // Called for its effect, the result is unused: the drafts folder has to exist before
    // store_draft_tx runs. It may have to ask the server, so it stays outside the lock.
    role_folder(state, account.id, "drafts");
    // Reading the attached files can take a while: not under the lock.
    const content::BuiltMessage message = build(state, account, draft);
    // Declared outside the block so that the id outlives the lock, which is released before the
    // notice.
    std::int64_t draft_id = 0;
    {
        auto db = state.db.lock();
        draft_id = store_draft_tx(*db, state.data_dir, account, refs_of(draft), message);
    }
    notify_mail_changed(state, account.id);
    return draft_id;
}

SendReport send_message(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft) {
    check_draft_scope(state, scope, draft);
    check_attachments_allowed(state, draft);
    const records::Account account = sending_account(state, draft.account_id);
    const content::BuiltMessage message = build(state, account, draft);
    // The turning point: up to here an exception means nothing was sent and the user can try
    // again. From the next line on, trouble in filing becomes a warning instead. The password is
    // fetched only once the message has been built.
    content::smtp_send(records::smtp_endpoint(account, store::get_account_password(account.id)), message,
                       smtp_options(state));
    SendReport report{.warnings = file_sent_message(state, account, draft, message)};
    // Sent whether or not filing left warnings, since part of it may have been done.
    notify_mail_changed(state, account.id);
    return report;
}

void discard_draft(state::AppState& state, const AccountScope& scope, std::int64_t message_id) {
    AffectedAccounts accounts;
    {
        auto db = state.db.lock();
        check_messages_scope(scope, *db, {message_id});
        const auto location = store::db::get_message_location(*db, message_id);
        // Leaves without a notice, as nothing changed.
        if (!location) return;
        // Either sign is enough: a message marked as a draft in another folder passes, and so does
        // an unmarked one in the drafts folder. Only a message with neither is refused.
        if (!location->draft && location->folder_role != "drafts") throw Error(kNotADraftText);
        accounts = discard_draft_tx(*db, state.data_dir, message_id);
    }
    notify_mail_changed_set(state, accounts);
}

void check_draft_scope(state::AppState& state, const AccountScope& scope, const records::DraftInput& draft) {
    // An empty scope stands for the desktop's own page, which sees every account, so there is
    // nothing to check and no lock is taken.
    if (!scope) return;
    check_account_scope(scope, draft.account_id);
    std::vector<std::int64_t> referred;
    if (draft.reply_to_id) referred.push_back(*draft.reply_to_id);
    if (draft.draft_id) referred.push_back(*draft.draft_id);
    // Locked only now, because the account check above needs no database. Callers must not hold
    // the lock already; save_draft and send_message take it later.
    auto db = state.db.lock();
    check_messages_scope(scope, *db, referred);
}

void check_attachments_allowed(state::AppState& state, const records::DraftInput& draft) {
    // Runs again at each save and each send, so an earlier pass does not carry over. The path is
    // what is tested; the name only serves the message to the user.
    for (const records::AttachIn& attachment : draft.attachments) {
        if (!attachment_path_allowed(state, attachment.path))
            throw Error(attachment.name + " can no longer be attached. Remove it and attach it again.");
    }
}

}  // namespace tw::service
