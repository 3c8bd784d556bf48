#include "sync/replay.h"

#include <cstdio>
#include <exception>
#include <set>
#include <utility>
#include <variant>

#include "actions/local_removals.h"
#include "base/error.h"
#include "content/message_fields.h"
#include "imap/command.h"
#include "imap/errors.h"
#include "store/db/folders.h"
#include "store/db/lookups.h"
#include "store/db/query.h"
#include "store/key_cache.h"
#include "store/message_files.h"

namespace tw::sync {
namespace {

namespace db = store::db;
using records::Op;

struct QueueRow {
    std::int64_t id = 0;
    std::string payload;
    std::int64_t tries = 0;
};

std::optional<QueueRow> oldest_row(db::Connection& connection, std::int64_t account_id) {
    return db::query_row(connection, "SELECT id, payload, tries FROM ops WHERE account_id = ?1 ORDER BY id LIMIT 1",
                         {account_id},
                         [](const db::Row& row) { return QueueRow{row.integer(0), row.text(1), row.integer(2)}; });
}

void delete_row(db::Connection& connection, std::int64_t row_id) {
    db::execute(connection, "DELETE FROM ops WHERE id = ?1", {row_id});
}

// A refusal will not change on a retry: the server's NO or BAD, and a text
// the client will never send (a line break in a name, an invalid flag).
bool is_final_refusal(const std::exception& error) {
    const auto* imap_error = dynamic_cast<const imap::ImapError*>(&error);
    return imap_error && (imap_error->refused_by_server() || imap_error->failure() == imap::ImapFailure::usage);
}

template <class Each>
void for_each_chunk(const std::vector<std::uint32_t>& uids, Each each) {
    for (std::size_t start = 0; start < uids.size(); start += uid_chunk_size) {
        const std::size_t end = std::min(uids.size(), start + uid_chunk_size);
        each(std::vector<std::uint32_t>(uids.begin() + static_cast<std::ptrdiff_t>(start),
                                        uids.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

std::vector<std::uint32_t> uids_of(const std::vector<ResolvedUid>& resolved) {
    std::vector<std::uint32_t> uids;
    uids.reserve(resolved.size());
    for (const auto& entry : resolved) uids.push_back(entry.uid);
    return uids;
}

std::vector<std::uint32_t> search_message_id(imap::ImapSession& session, std::string_view message_id) {
    return session.uid_search("HEADER Message-ID \"" + clean_message_id(message_id) + "\"");
}

// UIDs queued before the folder's UIDVALIDITY changed name other messages
// now; such targets are found by their Message-ID instead.
bool queued_uids_still_valid(db::Connection& connection, std::int64_t account_id, const std::string& path,
                             const imap::SelectedMailbox& selected) {
    const auto folder = db::find_folder_by_path(connection, account_id, path);
    if (!folder) return true;
    const auto stored = db::query_folder_uidvalidity(connection, folder->id);
    if (!stored || !*stored) return true;
    return **stored == static_cast<std::int64_t>(selected.uidvalidity.value_or(0));
}

std::vector<ResolvedUid> select_and_resolve(db::Connection& connection, imap::ImapSession& session,
                                            std::int64_t account_id, const std::string& folder,
                                            const std::vector<records::Target>& targets) {
    const imap::SelectedMailbox selected = session.select(folder);
    return resolve_targets(session, targets, queued_uids_still_valid(connection, account_id, folder, selected));
}

class Replayer {
public:
    Replayer(const SyncContext& context, db::Connection& connection, imap::ImapSession& session,
             const imap::ImapCaps& caps, std::int64_t account_id, std::int64_t tries)
        : context_(context), connection_(connection), session_(session), caps_(caps), account_id_(account_id),
          retry_(tries > 0) {}

    std::set<std::string> operator()(const Op::Flags& op) {
        const auto uids = uids_of(select_and_resolve(connection_, session_, account_id_, op.folder, op.targets));
        const std::string item = std::string(op.add ? "+" : "-") + "FLAGS.SILENT (" + op.flag + ")";
        for_each_chunk(uids, [&](const auto& chunk) { session_.uid_store(imap::uid_set(chunk), item); });
        return {};
    }

    std::set<std::string> operator()(const Op::Move& op) {
        if (caps_.move) {
            const auto uids = uids_of(select_and_resolve(connection_, session_, account_id_, op.folder, op.targets));
            for_each_chunk(uids, [&](const auto& chunk) { session_.uid_move(imap::uid_set(chunk), op.dest); });
        } else {
            copy_and_expunge(op);
        }
        return {op.dest};
    }

    std::set<std::string> operator()(const Op::Delete& op) {
        const auto uids = uids_of(select_and_resolve(connection_, session_, account_id_, op.folder, op.targets));
        for_each_chunk(uids, [&](const auto& chunk) { expunge_uids(session_, caps_, imap::uid_set(chunk)); });
        return {};
    }

    std::set<std::string> operator()(const Op::Append& op) {
        std::string raw;
        try {
            raw = store::read_message_file(context_.data_dir, account_id_, op.msg_id);
        } catch (const std::exception&) {
            if (store_is_unlocked()) return {};  // the message was deleted meanwhile
            throw;
        }
        if (!(retry_ && already_in_folder(op.folder, raw))) {
            std::vector<std::string> flags;
            for (const auto& flag : op.flags) flags.push_back(imap_flag(flag));
            session_.append(op.folder, flags, raw);
        }
        if (op.drop_after) {
            actions::delete_messages_tx(connection_, {op.msg_id});
            emit_mail_changed(context_, account_id_);
        }
        return {op.folder};
    }

private:
    bool store_is_unlocked() const {
        try {
            store::store_keys(context_.data_dir);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Before an upload is repeated: an earlier attempt may have reached the
    // server although its answer was lost.
    bool already_in_folder(const std::string& folder, const std::string& raw) {
        const auto message_id = content::parse_message_fields(raw, 0).message_id;
        if (!message_id || clean_message_id(*message_id).empty()) return false;
        session_.select(folder);
        return !search_message_id(session_, *message_id).empty();
    }

    // The Message-IDs of the targets that a repeated COPY would copy twice.
    std::set<std::string> already_copied(const Op::Move& op) {
        std::set<std::string> found;
        if (!retry_) return found;
        session_.select(op.dest);
        for (const auto& target : op.targets) {
            if (!target.message_id || clean_message_id(*target.message_id).empty()) continue;
            if (!search_message_id(session_, *target.message_id).empty()) found.insert(*target.message_id);
        }
        return found;
    }

    void copy_and_expunge(const Op::Move& op) {
        const std::set<std::string> copied = already_copied(op);
        const auto resolved = select_and_resolve(connection_, session_, account_id_, op.folder, op.targets);
        std::set<std::uint32_t> skip_copy;
        for (const auto& entry : resolved)
            if (entry.message_id && copied.contains(*entry.message_id)) skip_copy.insert(entry.uid);
        for_each_chunk(uids_of(resolved), [&](const std::vector<std::uint32_t>& chunk) {
            std::vector<std::uint32_t> to_copy;
            for (const auto uid : chunk)
                if (!skip_copy.contains(uid)) to_copy.push_back(uid);
            if (!to_copy.empty()) session_.uid_copy(imap::uid_set(to_copy), op.dest);
            expunge_uids(session_, caps_, imap::uid_set(chunk));
        });
    }

    const SyncContext& context_;
    db::Connection& connection_;
    imap::ImapSession& session_;
    const imap::ImapCaps& caps_;
    std::int64_t account_id_;
    bool retry_;
};

// A dropped move left its messages in the destination without UID although
// the server still has them in the source: they go back to the source, where
// the next synchronisation gives them their UIDs again by Message-ID.
void return_unmoved_messages(db::Connection& connection, std::int64_t account_id, const Op::Move& op) {
    const auto source = db::find_folder_by_path(connection, account_id, op.folder);
    const auto dest = db::find_folder_by_path(connection, account_id, op.dest);
    if (!source || !dest || source->local || dest->local) return;
    for (const auto& target : op.targets) {
        if (!target.message_id || target.message_id->empty()) continue;
        db::execute(connection,
                    "UPDATE messages SET folder_id = ?1 WHERE folder_id = ?2 AND uid IS NULL AND message_id = ?3",
                    {source->id, dest->id, *target.message_id});
    }
}

std::set<std::string> folders_to_resync(const Op& op) {
    return std::visit(
        [](const auto& change) -> std::set<std::string> {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, Op::Move>) return {change.folder, change.dest};
            else return {change.folder};
        },
        op.change);
}

void drop_change(db::Connection& connection, std::int64_t account_id, const QueueRow& row, const Op& op,
                 const std::exception& error, SyncOutcome& outcome) {
    std::fprintf(stderr, "[tanglewick] dropping change the server refused: %s (%s)\n", error.what(),
                 row.payload.c_str());
    delete_row(connection, row.id);
    if (const auto* move = std::get_if<Op::Move>(&op.change)) {
        try {
            return_unmoved_messages(connection, account_id, *move);
        } catch (const std::exception& failure) {
            log_diagnostic(std::string("could not return unmoved messages: ") + failure.what());
        }
    }
    outcome.touched.merge(folders_to_resync(op));
    outcome.problems.push_back(std::string("A change was not made on the server: ") + error.what());
}

}  // namespace

std::string imap_flag(std::string_view flag) { return std::string(flag); }

std::string clean_message_id(std::string_view message_id) {
    std::string cleaned;
    cleaned.reserve(message_id.size());
    for (std::size_t at = 0; at < message_id.size(); ++at) {
        const auto byte = static_cast<unsigned char>(message_id[at]);
        if (byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\') continue;
        // U+0080-U+009F: C2 80 .. C2 9F in UTF-8.
        if (byte == 0xc2 && at + 1 < message_id.size()) {
            const auto next = static_cast<unsigned char>(message_id[at + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                ++at;
                continue;
            }
        }
        cleaned.push_back(message_id[at]);
    }
    return cleaned;
}

std::vector<ResolvedUid> resolve_targets(imap::ImapSession& session, const std::vector<records::Target>& targets,
                                         bool trust_uids) {
    std::vector<ResolvedUid> resolved;
    for (const auto& target : targets) {
        if (target.uid && trust_uids) {
            resolved.push_back({*target.uid, target.message_id});
        } else if (target.message_id && !target.message_id->empty()) {
            for (const auto uid : search_message_id(session, *target.message_id))
                resolved.push_back({uid, target.message_id});
        }
    }
    return resolved;
}

std::vector<std::uint32_t> resolve_target_uids(imap::ImapSession& session,
                                               const std::vector<records::Target>& targets) {
    return uids_of(resolve_targets(session, targets));
}

void expunge_uids(imap::ImapSession& session, const imap::ImapCaps& caps, std::string_view uid_set_text) {
    session.uid_store(uid_set_text, "+FLAGS.SILENT (\\Deleted)");
    if (caps.uidplus)
        session.uid_expunge(uid_set_text);
    else
        session.expunge();
}

SyncOutcome replay_ops(const SyncContext& context, db::Connection& connection, imap::ImapSession& session,
                       const imap::ImapCaps& caps, std::int64_t account_id) {
    SyncOutcome outcome;
    while (const auto row = oldest_row(connection, account_id)) {
        std::optional<Op> op;
        try {
            op = records::deserialize_op(row->payload);
        } catch (const std::exception&) {
            delete_row(connection, row->id);
            continue;
        }
        std::set<std::string> touched;
        try {
            touched = std::visit(Replayer(context, connection, session, caps, account_id, row->tries), op->change);
        } catch (const std::exception& error) {
            const bool refused = is_final_refusal(error);
            if (refused || row->tries > max_retried_tries) {
                drop_change(connection, account_id, *row, *op, error, outcome);
                // A failure other than a refusal has broken the session; the
                // next change would only be charged a try for it.
                if (!refused) throw;
                continue;
            }
            db::execute(connection, "UPDATE ops SET tries = tries + 1 WHERE id = ?1", {row->id});
            throw;
        }
        outcome.touched.merge(touched);
        delete_row(connection, row->id);
    }
    return outcome;
}

}  // namespace tw::sync
