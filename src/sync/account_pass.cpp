#include "sync/account_pass.h"

#include <algorithm>
#include <set>
#include <utility>

#include "actions/local_removals.h"
#include "base/error.h"
#include "imap/errors.h"
#include "records/op.h"
#include "records/server_endpoints.h"
#include "store/db/accounts.h"
#include "store/db/file_removals.h"
#include "store/db/folders.h"
#include "store/db/message_removal.h"
#include "store/db/ops_queue.h"
#include "store/db/query.h"
#include "store/db/transaction.h"
#include "store/secret_entries.h"
#include "sync/folder_sync.h"
#include "sync/replay.h"

namespace tw::sync {
namespace {

namespace db = store::db;

void connect(const SyncContext& context, const records::Account& account, CachedSession& cached,
             const imap::ConnectOptions& options) {
    set_sync_status(context, account.id, state_syncing, "Connecting");
    imap::ImapSession session =
        imap::imap_connect(records::imap_endpoint(account, store::get_account_password(account.id)), options);
    cached.caps = imap::imap_capabilities(session);
    cached.session.emplace(std::move(session));
}

class AccountPass {
public:
    AccountPass(const SyncContext& context, db::Connection& connection, std::int64_t account_id,
                CachedSession& cached)
        : context_(context), connection_(connection), account_id_(account_id), session_(*cached.session),
          caps_(cached.caps) {}

    SyncOutcome run(SyncRequest request) {
        outcome_ = replay_ops(context_, connection_, session_, caps_, account_id_);
        std::set<std::string> touched = std::move(outcome_.touched);
        outcome_.touched.clear();
        if (request == SyncRequest::Full || !db::account_has_folders(connection_, account_id_))
            full_pass();
        else
            quick_pass(request, std::move(touched));
        return std::move(outcome_);
    }

private:
    void quick_pass(SyncRequest request, std::set<std::string> work) {
        if (request == SyncRequest::Inbox)
            if (const auto inbox = db::find_folder_by_role(connection_, account_id_, "inbox")) work.insert(inbox->path);
        std::set<std::string> visited;
        while (!work.empty()) {
            const std::string path = *work.begin();
            work.erase(work.begin());
            if (!visited.insert(path).second) continue;
            const auto folder = db::find_folder_by_path(connection_, account_id_, path);
            if (!folder || !folder->selectable || folder->local) continue;
            set_sync_status(context_, account_id_, state_syncing, folder_leaf_name(folder->name, folder->delim));
            SyncOutcome synced = sync_one(*folder);
            for (const auto& next : synced.touched)
                if (!visited.contains(next)) work.insert(next);
            synced.touched.clear();
            outcome_.merge(std::move(synced));
        }
    }

    void full_pass() {
        set_sync_status(context_, account_id_, state_syncing, "Checking folders");
        const auto discovered = discover_folders(session_.list_all(caps_.special_use));
        save_discovered_folders(connection_, account_id_, discovered);
        remove_unlisted_folders(connection_, account_id_, discovered);
        emit_folders_changed(context_, account_id_);
        std::set<std::string> collected;
        for (const auto& folder : folders_in_sync_order()) {
            SyncOutcome synced = sync_one(folder);
            collected.merge(synced.touched);
            synced.touched.clear();
            outcome_.merge(std::move(synced));
        }
        for (const auto& path : collected) {
            const auto folder = db::find_folder_by_path(connection_, account_id_, path);
            if (!folder || !folder->selectable || folder->local) continue;
            SyncOutcome synced = sync_one(*folder);
            synced.touched.clear();
            outcome_.merge(std::move(synced));
        }
    }

    std::vector<records::FolderInfo> folders_in_sync_order() {
        std::vector<records::FolderInfo> folders;
        for (auto& folder : db::list_folders(connection_, account_id_))
            if (folder.selectable && !folder.local) folders.push_back(std::move(folder));
        std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
            return folder_role_rank(a.role) < folder_role_rank(b.role);
        });
        return folders;
    }

    // A folder the server refuses to open is reported and skipped; the
    // other folders still synchronise.
    SyncOutcome sync_one(const records::FolderInfo& folder) {
        try {
            return sync_folder(context_, connection_, session_, caps_, account_id_, folder.id);
        } catch (const imap::ImapError& error) {
            if (!error.refused_by_server()) throw;
            SyncOutcome skipped;
            skipped.problems.push_back(folder_leaf_name(folder.name, folder.delim) + ": " + error.message());
            return skipped;
        }
    }

    const SyncContext& context_;
    db::Connection& connection_;
    std::int64_t account_id_;
    imap::ImapSession& session_;
    const imap::ImapCaps& caps_;
    SyncOutcome outcome_;
};

std::string status_text(const std::vector<std::string>& problems) {
    std::string text = problems.front();
    if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
    return text;
}

// Messages of the folder that no server holds: stored without UID, or
// waiting for their upload.
std::vector<std::int64_t> messages_only_here(db::Connection& connection, std::int64_t account_id,
                                             const records::FolderInfo& folder) {
    std::set<std::int64_t> kept;
    for (const auto id : db::message_ids_where(connection, "folder_id = ?1 AND uid IS NULL", folder.id))
        kept.insert(id);
    std::set<std::int64_t> uploads;
    for (const auto& queued : db::query_readable_ops(connection, account_id))
        if (const auto* append = std::get_if<records::Op::Append>(&queued.op.change)) uploads.insert(append->msg_id);
    for (const auto id : db::message_ids_where(connection, "folder_id = ?1", folder.id))
        if (uploads.contains(id)) kept.insert(id);
    return {kept.begin(), kept.end()};
}

std::string free_local_path(db::Connection& connection, std::int64_t account_id, const std::string& name) {
    for (int attempt = 1;; ++attempt) {
        const std::string candidate = attempt == 1 ? name : name + " (" + std::to_string(attempt) + ")";
        if (!db::find_folder_by_path(connection, account_id, db::local_folder_prefix + candidate)) return candidate;
    }
}

void keep_as_local_folder(db::Connection& connection, std::int64_t account_id, const records::FolderInfo& folder,
                          const std::vector<std::int64_t>& kept) {
    const std::set<std::int64_t> keep(kept.begin(), kept.end());
    std::vector<std::int64_t> gone;
    for (const auto id : db::message_ids_where(connection, "folder_id = ?1", folder.id))
        if (!keep.contains(id)) gone.push_back(id);
    std::string leaf = folder_leaf_name(folder.name, folder.delim);
    std::replace(leaf.begin(), leaf.end(), '/', '-');
    db::Transaction transaction(connection);
    db::delete_messages(connection, gone);
    const std::string name = free_local_path(connection, account_id, leaf.empty() ? "Folder" : leaf);
    db::execute(connection,
                "UPDATE folders SET path = ?1, name = ?2, delim = '/', role = '', selectable = 1, uidvalidity = NULL, "
                "local = 1 WHERE id = ?3",
                {db::local_folder_prefix + name, name, folder.id});
    transaction.commit();
}

}  // namespace

void save_discovered_folders(db::Connection& connection, std::int64_t account_id,
                             const std::vector<DiscoveredFolder>& folders) {
    db::Transaction transaction(connection);
    db::require_active_account(connection, account_id);
    for (const auto& folder : folders)
        db::execute(connection,
                    "INSERT INTO folders(account_id, path, name, delim, role, selectable) VALUES(?1, ?2, ?3, ?4, ?5, ?6)\n"
                    "             ON CONFLICT(account_id, path) DO UPDATE SET name = excluded.name, delim = excluded.delim,\n"
                    "             role = excluded.role, selectable = excluded.selectable",
                    {account_id, folder.path, folder.name, folder.delim, folder.role, folder.selectable ? 1 : 0});
    transaction.commit();
}

void remove_unlisted_folders(db::Connection& connection, std::int64_t account_id, const std::vector<DiscoveredFolder>& listed) {
    std::set<std::string> paths;
    for (const auto& folder : listed) paths.insert(folder.path);
    for (const auto& folder : db::list_folders(connection, account_id)) {
        if (folder.local || paths.contains(folder.path)) continue;
        const auto kept = messages_only_here(connection, account_id, folder);
        if (kept.empty())
            actions::delete_folder_tx(connection, folder.id);
        else
            keep_as_local_folder(connection, account_id, folder, kept);
    }
}

std::vector<std::string> sync_account(const SyncContext& context, db::Connection& connection,
                                      std::int64_t account_id, CachedSession& cached, SyncRequest request,
                                      const imap::ConnectOptions& options) {
    // What a crash left between deleting rows and removing their files.
    db::remove_queued_files(connection);
    const auto account = db::get_account(connection, account_id);
    if (!account) throw Error("account removed");
    if (account->archive) return {};
    if (!cached.session) connect(context, *account, cached, options);
    SyncOutcome outcome = AccountPass(context, connection, account_id, cached).run(request);
    if (!outcome.problems.empty()) set_sync_status(context, account_id, state_error, status_text(outcome.problems));
    return std::move(outcome.problems);
}

}  // namespace tw::sync
