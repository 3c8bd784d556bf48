#include "sync/folder_sync.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "actions/local_removals.h"
#include "base/parallel_for.h"
#include "base/unix_time.h"
#include "base/worker_pool.h"
#include "content/message_fields.h"
#include "imap/command.h"
#include "records/op.h"
#include "store/db/accounts.h"
#include "store/db/adding_only.h"
#include "store/db/background_checkpoint.h"
#include "store/db/folders.h"
#include "store/db/lookups.h"
#include "store/db/message_removal.h"
#include "store/db/message_rows.h"
#include "store/db/ops_queue.h"
#include "store/db/query.h"
#include "store/db/transaction.h"
#include "sync/folder_roles.h"
#include "sync/read_ahead.h"
#include "sync/replay.h"

namespace tw::sync {
namespace {

namespace db = store::db;
using records::Op;

// Threads that parse the download's batches.
constexpr std::size_t parse_threads = 3;
// Batches downloaded and parsed while the current one is stored. In a run of
// small messages storing is the slower side and the read-ahead fills up by
// its count of batches, not its bytes: twelve keep the server and the parse
// busy through such a run, so that the run of large messages after it,
// quick to store and slow to download, finds batches waiting to be stored.
// Beside the one being stored, no more than four of the largest batches are
// held in memory.
constexpr std::size_t batches_fetched_ahead = 12;
constexpr std::uint64_t bytes_fetched_ahead = download_batch_bytes * 4;
// How long a transaction, holding the write lock, waits for the later
// batches of its group, all waits together.
constexpr std::chrono::milliseconds longest_wait_in_transaction{400};

struct ServerEntry {
    PackedFlags flags = 0;
    std::uint64_t size = 0;
};

struct LocalEntry {
    std::int64_t message_id = 0;
    PackedFlags flags = 0;
};

struct NewEntry {
    std::uint32_t uid = 0;
    std::uint64_t size = 0;
};

struct FlagValues {
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
};

FlagValues unpack_flags(PackedFlags flags) {
    return {(flags & packed_seen) != 0, (flags & packed_flagged) != 0, (flags & packed_answered) != 0,
            (flags & packed_draft) != 0};
}

// The targets of a queued Flags, Move or Delete, when it names the folder.
std::vector<records::Target>* targets_in(Op& op, const std::string& path) {
    return std::visit(
        [&](auto& change) -> std::vector<records::Target>* {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, Op::Append>) {
                return nullptr;
            } else {
                return change.folder == path ? &change.targets : nullptr;
            }
        },
        op.change);
}

std::set<std::uint32_t> pending_uids(db::Connection& connection, std::int64_t account_id, const std::string& path) {
    std::set<std::uint32_t> uids;
    for (auto& change : db::query_readable_ops(connection, account_id)) {
        if (const auto* targets = targets_in(change.op, path))
            for (const auto& target : *targets)
                if (target.uid) uids.insert(*target.uid);
    }
    return uids;
}

// After a UIDVALIDITY change the queued UIDs of the folder name other
// messages: the changes keep only the Message-IDs to find their messages by.
void forget_queued_uids(db::Connection& connection, std::int64_t account_id, const std::string& path) {
    for (auto& change : db::query_readable_ops(connection, account_id)) {
        auto* targets = targets_in(change.op, path);
        if (!targets) continue;
        bool had_uid = false;
        for (auto& target : *targets) {
            had_uid = had_uid || target.uid.has_value();
            target.uid.reset();
        }
        if (had_uid)
            db::execute(connection, "UPDATE ops SET payload = ?1 WHERE id = ?2",
                        {records::serialize_op(change.op), change.id});
    }
}

class FolderSync {
public:
    FolderSync(const SyncContext& context, db::Connection& connection, imap::ImapSession& session,
               const imap::ImapCaps& caps, std::int64_t account_id, records::FolderInfo folder)
        : context_(context), connection_(connection), session_(session), caps_(caps), account_id_(account_id),
          folder_(std::move(folder)), leaf_(folder_leaf_name(folder_.name, folder_.delim)) {}

    SyncOutcome run() {
        const auto stored_validity = db::query_folder_uidvalidity(connection_, folder_.id);
        const imap::SelectedMailbox selected = session_.select(folder_.path);
        check_uidvalidity(stored_validity ? *stored_validity : std::nullopt,
                          static_cast<std::int64_t>(selected.uidvalidity.value_or(0)));
        if (selected.exists > 0) read_server_map();
        pending_ = pending_uids(connection_, account_id_, folder_.path);
        read_local_map();
        delete_vanished();
        copy_flags();
        std::vector<NewEntry> fresh = new_entries();
        match_by_message_id(fresh);
        if (changed_) emit_mail_changed(context_, account_id_);
        download(fresh);
        return std::move(outcome_);
    }

private:
    void check_uidvalidity(std::optional<std::int64_t> stored, std::int64_t server) {
        if (stored == server) return;
        db::Transaction transaction(connection_);
        if (stored) {
            db::delete_messages(connection_, db::query_folder_uid_message_ids(connection_, folder_.id));
            forget_queued_uids(connection_, account_id_, folder_.path);
        }
        db::execute(connection_, "UPDATE folders SET uidvalidity = ?1 WHERE id = ?2", {server, folder_.id});
        transaction.commit();
    }

    void read_server_map() {
        for (const auto& message : session_.uid_fetch("1:*", "(UID FLAGS RFC822.SIZE)")) {
            if (!message.uid) continue;
            server_[*message.uid] =
                ServerEntry{pack_flags(message.flags.value_or(std::vector<std::string>{})), message.size.value_or(0)};
        }
    }

    void read_local_map() {
        const auto rows = db::query_list(connection_,
                                         "SELECT id, uid, seen + flagged * 2 + answered * 4 + draft * 8 FROM messages\n"
                                         "             WHERE folder_id = ?1 AND uid IS NOT NULL",
                                         {folder_.id}, [](const db::Row& row) {
                                             return std::pair{row.optional_uid(1).value_or(0),
                                                              LocalEntry{row.integer(0),
                                                                         static_cast<PackedFlags>(row.integer(2))}};
                                         });
        for (const auto& [uid, entry] : rows) local_[uid] = entry;
    }

    void delete_vanished() {
        std::vector<std::int64_t> gone;
        for (const auto& [uid, entry] : local_)
            if (!server_.contains(uid)) gone.push_back(entry.message_id);
        if (gone.empty()) return;
        actions::delete_messages_tx(connection_, gone);
        changed_ = true;
    }

    void copy_flags() {
        db::Transaction transaction(connection_);
        for (const auto& [uid, entry] : local_) {
            const auto server = server_.find(uid);
            if (server == server_.end() || server->second.flags == entry.flags || pending_.contains(uid)) continue;
            const FlagValues flags = unpack_flags(server->second.flags);
            db::execute(connection_, "UPDATE messages SET seen = ?1, flagged = ?2, answered = ?3, draft = ?4 WHERE id = ?5",
                        {flags.seen, flags.flagged, flags.answered, flags.draft, entry.message_id});
            changed_ = true;
        }
        transaction.commit();
    }

    std::vector<NewEntry> new_entries() const {
        std::vector<NewEntry> fresh;
        for (const auto& [uid, entry] : server_)  // std::map: ascending UIDs
            if (!local_.contains(uid) && !pending_.contains(uid)) fresh.push_back({uid, entry.size});
        return fresh;
    }

    // Messages stored here without UID (sent copies, moved messages) take
    // the UID of the server's copy with the same Message-ID instead of being
    // downloaded a second time.
    void match_by_message_id(std::vector<NewEntry>& fresh) {
        std::map<std::string, std::int64_t> by_message_id;
        const auto rows = db::query_list(
            connection_, "SELECT id, message_id FROM messages WHERE folder_id = ?1 AND uid IS NULL AND message_id IS NOT NULL",
            {folder_.id}, [](const db::Row& row) { return std::pair{row.text(1), row.integer(0)}; });
        for (const auto& [message_id, id] : rows) by_message_id[message_id] = id;
        if (by_message_id.empty() || fresh.empty()) return;
        std::set<std::uint32_t> matched;
        for (std::size_t start = 0; start < fresh.size() && !by_message_id.empty(); start += header_match_chunk) {
            const std::size_t end = std::min(fresh.size(), start + header_match_chunk);
            std::vector<std::uint32_t> chunk;
            for (std::size_t at = start; at < end; ++at) chunk.push_back(fresh[at].uid);
            for (const auto& message : session_.uid_fetch(imap::uid_set(chunk), "(UID BODY.PEEK[HEADER])")) {
                if (!message.uid || !message.header) continue;
                const auto message_id = content::parse_message_fields(*message.header, 0).message_id;
                if (!message_id) continue;
                const auto found = by_message_id.find(*message_id);
                if (found == by_message_id.end()) continue;
                give_uid(found->second, *message.uid);
                by_message_id.erase(found);
                matched.insert(*message.uid);
            }
        }
        std::erase_if(fresh, [&](const NewEntry& entry) { return matched.contains(entry.uid); });
    }

    void give_uid(std::int64_t message_id, std::uint32_t uid) {
        const auto server = server_.find(uid);
        const FlagValues flags = unpack_flags(server == server_.end() ? 0 : server->second.flags);
        db::execute(connection_,
                    "UPDATE messages SET uid = ?1, seen = ?2, flagged = ?3, answered = ?4, draft = ?5 WHERE id = ?6",
                    {uid, flags.seen, flags.flagged, flags.answered, flags.draft, message_id});
        changed_ = true;
    }

    // While one batch is sealed and indexed here, the next ones are already
    // on their way from the server and parsed: the session works on a helper
    // thread meanwhile and is not touched here until that thread has ended.
    // Batches after the first are stored several to a transaction. A
    // change queued meanwhile is replayed once the group being stored is
    // committed; batches fetched before the replay are fetched again after it.
    void download(const std::vector<NewEntry>& fresh) {
        std::vector<std::uint64_t> sizes;
        for (const auto& entry : fresh) sizes.push_back(entry.size);
        std::vector<std::pair<std::size_t, std::size_t>> batches;
        std::vector<std::uint64_t> batch_bytes;
        for (std::size_t start = 0; start < fresh.size();) {
            const std::size_t end = download_batch_end(sizes, start);
            batches.emplace_back(start, end);
            batch_bytes.push_back(0);
            for (std::size_t at = start; at < end; ++at) batch_bytes.back() += sizes[at];
            start = end;
        }
        // Kept for the whole download: a batch is small work, and threads
        // started anew for each one cost more than some of it.
        WorkerPool parsers(parse_threads, "tg-parse");
        WorkerPool file_writers(db::file_writer_threads, "tg-files");
        const auto fetch = [&](std::size_t batch) {
            std::vector<std::uint32_t> uids;
            for (std::size_t at = batches[batch].first; at < batches[batch].second; ++at) uids.push_back(fresh[at].uid);
            auto fetched = [&] {
                const DownloadStageTimer timer(stage_times(), DownloadStage::fetch);
                return session_.uid_fetch(imap::uid_set(uids), "(UID FLAGS INTERNALDATE BODY.PEEK[])");
            }();
            // Parsed on threads of its own while the next batch arrives.
            return parsers.submit([this, &parsers, fetched = std::move(fetched)]() mutable {
                const DownloadStageTimer timer(stage_times(), DownloadStage::parse);
                return parsed_batch(std::move(fetched), parsers);
            });
        };
        const auto show_progress = [&](std::size_t batch) {
            set_sync_status(context_, account_id_, state_syncing,
                            leaf_ + " " + std::to_string(batches[batch].first) + "/" + std::to_string(fresh.size()));
        };
        // The log's checkpoints would stall the stores of a long download.
        std::optional<db::BackgroundCheckpoint> checkpoint;
        if (batches.size() > 1) {
            try {
                checkpoint.emplace(connection_, context_.db_path);
            } catch (const std::exception&) {
                // The connection checkpoints itself, as it always does.
            }
        }
        for (std::size_t batch = 0; batch < batches.size();) {
            // Shown before the helper starts, so a change queued on seeing
            // it is known before a second batch is fetched.
            show_progress(batch);
            bool replay_due = false;
            {
                const ReadAheadRoom room(batches_fetched_ahead, bytes_fetched_ahead,
                                         [&](std::size_t ahead_batch) { return batch_bytes[ahead_batch]; });
                ReadAhead<FetchedBatch> ahead(batch, batches.size(), room, fetch, queued_change_check());
                for (;;) {
                    // Several batches share one transaction; a change queued
                    // meanwhile holds back the rest of the group.
                    const StoredGroup group =
                        store_group(ahead, commit_group_end(batch_bytes, batch) - batch, file_writers);
                    batch += group.taken;
                    if (group.taken > 0) {
                        const DownloadStageTimer timer(stage_times(), DownloadStage::between);
                        announce_batch(batch < batches.size(), group.newest);
                    }
                    // Held back: a change was queued, and goes out first.
                    replay_due = (group.fetching_ended && batch < batches.size()) ||
                                 has_pending_ops(connection_, account_id_);
                    if (replay_due || batch == batches.size()) break;
                    show_progress(batch);
                }
            }
            if (replay_due) {
                outcome_.merge(replay_ops(context_, connection_, session_, caps_, account_id_));
                session_.select(folder_.path);
            }
        }
    }

    // Asked on the download's helper thread, with a connection of its own,
    // before it fetches another batch: a queued change is replayed before
    // more is fetched, so no batch is fetched twice for it.
    std::function<bool()> queued_change_check() const {
        return [db_path = context_.db_path, account_id = account_id_,
                connection = std::shared_ptr<db::Connection>()]() mutable {
            try {
                if (!connection)
                    connection = std::make_shared<db::Connection>(db::open_database(db_path, db::worker_cache_kib));
            } catch (const std::exception&) {
                return false;
            }
            return has_pending_ops(*connection, account_id);
        };
    }

    // A downloaded batch with each message's date and parsed summary.
    struct ParsedBatch {
        std::vector<imap::FetchedMessage> messages;
        std::vector<std::int64_t> dates;
        std::vector<content::ParsedMessage> parsed;
    };
    // A downloaded batch being parsed.
    using FetchedBatch = std::future<ParsedBatch>;

    // A fetched batch as rows to store.
    struct BatchRows {
        std::vector<db::NewMessage> rows;
        std::vector<content::ParsedMessage> parsed;
        std::int64_t newest = 0;  // the newest date of its unseen inbox messages, 0 when none
    };

    struct StoredGroup {
        std::size_t taken = 0;
        std::int64_t newest = 0;
        bool fetching_ended = false;  // no more batches come: all fetched, or held back for a queued change
    };

    // Stores the next `count` fetched batches in one transaction, each as it
    // arrives, so that its rows go in while the files of the batches before
    // are flushed. The transaction starts once the first batch is there and
    // waits for a later one only briefly, so that the write lock is not held
    // while the server is slow: a batch not there by then starts the next
    // group. When fetching fails, the batches that did arrive are stored
    // before the failure is rethrown.
    StoredGroup store_group(ReadAhead<FetchedBatch>& ahead, std::size_t count, WorkerPool& file_writers) {
        StoredGroup group;
        std::optional<BatchRows> next = take_batch(ahead);
        if (!next) {
            group.fetching_ended = true;
            return group;
        }
        std::exception_ptr failure;
        const db::AddingOnly adding_only(connection_);
        db::Transaction transaction(connection_);
        const auto stop_waiting = std::chrono::steady_clock::now() + longest_wait_in_transaction;
        db::require_active_account(connection_, account_id_);
        {
            db::MessageInserter inserter(connection_, context_.data_dir, stage_times(), &file_writers);
            for (;;) {
                inserter.add(std::move(next->rows), next->parsed);
                group.newest = std::max(group.newest, next->newest);
                if (++group.taken == count) break;
                try {
                    if (!next_batch_arrives(ahead, stop_waiting)) break;
                    next = take_batch(ahead);
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                if (!next) {
                    group.fetching_ended = true;
                    break;
                }
            }
            inserter.finish();
        }
        {
            const DownloadStageTimer timer(stage_times(), DownloadStage::commit);
            transaction.commit();
        }
        if (failure) {
            announce_batch(false, group.newest);
            std::rethrow_exception(failure);
        }
        return group;
    }

    // The next fetched batch as rows, once it is parsed; nothing when no more
    // batches come. Rethrows the fetching's or the parsing's failure.
    std::optional<BatchRows> take_batch(ReadAhead<FetchedBatch>& ahead) {
        const DownloadStageTimer timer(stage_times(), DownloadStage::wait);
        auto fetched = ahead.take();
        if (!fetched) return std::nullopt;
        return rows_of(fetched->get());
    }

    bool next_batch_arrives(ReadAhead<FetchedBatch>& ahead, std::chrono::steady_clock::time_point stop_waiting) {
        const DownloadStageTimer timer(stage_times(), DownloadStage::wait);
        return ahead.wait_ready(std::max(std::chrono::steady_clock::duration::zero(),
                                         stop_waiting - std::chrono::steady_clock::now()));
    }

    static ParsedBatch parsed_batch(std::vector<imap::FetchedMessage> fetched, WorkerPool& parsers) {
        ParsedBatch batch;
        std::erase_if(fetched, [](const imap::FetchedMessage& message) { return !message.uid || !message.body; });
        for (const auto& message : fetched) batch.dates.push_back(message.internal_date.value_or(unix_now()));
        batch.parsed = parse_in_parallel(fetched, batch.dates, parsers);
        batch.messages = std::move(fetched);
        return batch;
    }

    BatchRows rows_of(ParsedBatch batch) const {
        BatchRows out;
        out.rows.reserve(batch.messages.size());
        for (std::size_t at = 0; at < batch.messages.size(); ++at) {
            auto& message = batch.messages[at];
            const FlagValues flags = unpack_flags(pack_flags(message.flags.value_or(std::vector<std::string>{})));
            if (folder_.role == "inbox" && !flags.seen) out.newest = std::max(out.newest, batch.dates[at]);
            auto& row = out.rows.emplace_back();
            row.uid = *message.uid;
            row.account_id = account_id_;
            row.folder_id = folder_.id;
            row.seen = flags.seen;
            row.flagged = flags.flagged;
            row.answered = flags.answered;
            row.draft = flags.draft;
            row.raw = std::move(*message.body);
        }
        out.parsed = std::move(batch.parsed);
        return out;
    }

    // Parsing is the costly part of storing and needs nothing shared: the
    // batch is parsed on a few threads, each message by exactly one.
    static std::vector<content::ParsedMessage> parse_in_parallel(const std::vector<imap::FetchedMessage>& fetched,
                                                                 const std::vector<std::int64_t>& dates,
                                                                 WorkerPool& parsers) {
        std::vector<content::ParsedMessage> parsed(fetched.size());
        parallel_for(parsers, fetched.size(), [&](std::size_t at) {
            parsed[at] = content::parse_message_fields(*fetched[at].body, dates[at]);
        });
        return parsed;
    }

    // The page hears of a long download about once a second, and always of
    // its first and last batch.
    void announce_batch(bool more_remain, std::int64_t newest) {
        const auto now = std::chrono::steady_clock::now();
        if (!last_announced_ || !more_remain || now - *last_announced_ >= std::chrono::seconds(1)) {
            emit_mail_changed(context_, account_id_);
            last_announced_ = now;
        }
        if (newest > 0) emit_new_mail(context_, account_id_, newest);
    }

    DownloadStageTimes* stage_times() const { return context_.stage_times.get(); }

    const SyncContext& context_;
    db::Connection& connection_;
    imap::ImapSession& session_;
    const imap::ImapCaps& caps_;
    std::int64_t account_id_;
    records::FolderInfo folder_;
    std::string leaf_;
    std::map<std::uint32_t, ServerEntry> server_;
    std::map<std::uint32_t, LocalEntry> local_;
    std::set<std::uint32_t> pending_;
    bool changed_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_announced_;
    SyncOutcome outcome_;
};

}  // namespace

PackedFlags pack_flags(const std::vector<std::string>& flags) {
    PackedFlags packed = 0;
    for (const auto& flag : flags) {
        if (flag == "\\Seen") packed |= packed_seen;
        else if (flag == "\\Flagged") packed |= packed_flagged;
        else if (flag == "\\Answered") packed |= packed_answered;
        else if (flag == "\\Draft") packed |= packed_draft;
    }
    return packed;
}

std::size_t download_batch_end(const std::vector<std::uint64_t>& sizes, std::size_t start) {
    if (start >= sizes.size()) return sizes.size();
    std::size_t end = start + 1;
    std::uint64_t total = sizes[start];
    while (end < sizes.size() && end - start < download_batch_messages && total + sizes[end] <= download_batch_bytes) {
        total += sizes[end];
        ++end;
    }
    return end;
}

std::size_t commit_group_end(const std::vector<std::uint64_t>& batch_bytes, std::size_t start) {
    if (start >= batch_bytes.size()) return batch_bytes.size();
    std::size_t end = start + 1;
    if (start == 0) return end;
    std::uint64_t total = batch_bytes[start];
    while (end < batch_bytes.size() && end - start < batches_per_commit &&
           total + batch_bytes[end] <= commit_group_bytes) {
        total += batch_bytes[end];
        ++end;
    }
    return end;
}

bool has_pending_ops(db::Connection& connection, std::int64_t account_id) {
    try {
        return db::query_account_has_ops(connection, account_id);
    } catch (const std::exception&) {
        return false;
    }
}

SyncOutcome sync_folder(const SyncContext& context, db::Connection& connection, imap::ImapSession& session,
                        const imap::ImapCaps& caps, std::int64_t account_id, std::int64_t folder_id) {
    auto folder = db::get_folder(connection, folder_id);
    if (!folder) return {};
    return FolderSync(context, connection, session, caps, account_id, std::move(*folder)).run();
}

}  // namespace tw::sync
