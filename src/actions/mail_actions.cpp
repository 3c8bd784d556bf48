/*
 * Applies flag changes, deletions and moves to the stored rows and queues the matching server
 * operations on the same connection. Flag changes, deletions and folder moves load the rows behind
 * the ids and group them by account and folder path, because one queued operation names one
 * folder. The group's first row then tells whether its folder is on the server. Moves to a role
 * first split the ids per account and pass them to the erase and folder functions, which load the
 * rows afresh.
 */
#include "actions/mail_actions.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "content/message_fields.h"
#include "records/display.h"
#include "store/db/folders.h"
#include "store/db/lookups.h"
#include "store/db/message_removal.h"
#include "store/db/ops_queue.h"
#include "store/db/settings.h"
#include "store/message_files.h"

namespace tw::actions {
namespace db = store::db;
using records::Op;
using Rows = std::vector<db::MessageLocation>;

namespace {

// ?1 is the destination folder and {} the id list that execute_for_ids fills in. The UID is
// cleared because an IMAP UID has meaning only within its own mailbox.
constexpr std::string_view move_rows_sql = "UPDATE messages SET folder_id = ?1, uid = NULL WHERE id IN ({})";

// Ties the name callers pass to the column written and the IMAP flag queued. The column becomes
// part of the SQL text, so it has to come from this table and not from the caller.
struct FlagColumn {
    std::string_view name;
    std::string_view column;
    std::string_view imap_flag;
};

constexpr FlagColumn flag_columns[] = {
    {"seen", "seen", "\\Seen"},
    {"flagged", "flagged", "\\Flagged"},
    {"answered", "answered", "\\Answered"},
};

// Matches the whole name, case included: "seen" is found, "Seen" throws. The reference points into
// the static table and so stays valid.
const FlagColumn& flag_column(std::string_view flag) {
    const auto found = std::find_if(std::begin(flag_columns), std::end(flag_columns),
                                    [&](const FlagColumn& f) { return f.name == flag; });
    if (found == std::end(flag_columns)) throw Error("unknown flag " + std::string(flag));
    return *found;
}

// Reads only the first row, so the group must be non-empty and from one folder. group_by_folder
// creates a group only together with a row, and move_messages_to_folder skips groups its filter
// has emptied.
bool group_is_local(const Rows& rows) { return rows.front().local; }

void queue_delete(db::Connection& connection, const FolderKey& key, const Rows& rows) {
    db::queue_op(connection, key.first, Op{Op::Delete{key.second, targets_of(rows)}});
}

// message_id is the row id in messages, not the Message-ID header; the queued operation carries
// this id and not the content.
void queue_append(db::Connection& connection, const records::FolderInfo& destination, std::int64_t message_id,
                  std::vector<std::string> flags, bool drop_after) {
    db::queue_op(connection, destination.account_id,
                 Op{Op::Append{destination.path, message_id, std::move(flags), drop_after}});
}

// Same account, with the source or the destination (or both) kept here.
void move_with_local_side(MailChange& change, const FolderKey& key, const Rows& rows,
                          const records::FolderInfo& destination) {
    // Server to local queues one Delete and updates the rows; local to server updates them and
    // queues one Append per row; local to local only updates them.
    const bool source_local = group_is_local(rows);
    if (!source_local) queue_delete(change.connection, key, rows);
    execute_for_ids(change.connection, move_rows_sql, destination.id, ids_of(rows));
    if (destination.local) return;
    for (const db::MessageLocation& row : rows)
        queue_append(change.connection, destination, row.id, imap_flag_list(row.seen, row.flagged),
                     lacks_message_id(row));
}

// Same account, both folders on the server: the server moves the messages.
// Rows without a Message-ID cannot be matched to their new UIDs, so they go
// and come back with the destination's next synchronisation.
void move_on_server(MailChange& change, const FolderKey& key, const Rows& rows,
                    const records::FolderInfo& destination) {
    // The Move names all rows, including those dropped here. Of three rows with one lacking a
    // Message-ID, three are targets, one is deleted locally and two change folder with their UID
    // cleared.
    db::queue_op(change.connection, key.first, Op{Op::Move{key.second, targets_of(rows), destination.path}});
    Rows without_id;
    Rows with_id;
    for (const db::MessageLocation& row : rows) (lacks_message_id(row) ? without_id : with_id).push_back(row);
    db::delete_messages(change.connection, ids_of(without_id));
    execute_for_ids(change.connection, move_rows_sql, destination.id, ids_of(with_id));
}

std::int64_t message_date(db::Connection& connection, std::int64_t message_id) {
    const auto date = db::query_message_date(connection, message_id);
    if (!date) throw Error(std::string(store::message_missing_text));
    return *date;
}

// To another account: each message stored anew there, then removed here.
void copy_to_other_account(MailChange& change, const FolderKey& key, const Rows& rows,
                           const records::FolderInfo& destination) {
    for (const db::MessageLocation& row : rows) {
        // Read under the source's account and id. The copy gets an id of its own, and that new id
        // is what the append has to name.
        std::string raw = store::read_message_file(change.data_dir, row.account_id, row.id);
        const std::int64_t date = message_date(change.connection, row.id);
        db::NewMessage copy;
        copy.raw = std::move(raw);
        copy.account_id = destination.account_id;
        copy.folder_id = destination.id;
        copy.seen = row.seen;
        copy.draft = row.draft;
        copy.flagged = row.flagged;
        const std::int64_t new_id = db::insert_message(change.connection, change.data_dir, copy,
                                                       content::parse_message_fields(copy.raw, date));
        if (!destination.local)
            queue_append(change.connection, destination, new_id, imap_flag_list(row.seen, row.flagged),
                         lacks_message_id(row));
    }
    // The source is touched only after the whole group is copied, so a missing file or date throws
    // before a Delete is queued for it.
    if (!group_is_local(rows)) queue_delete(change.connection, key, rows);
    db::delete_messages(change.connection, ids_of(rows));
}

// The setting counts only if it parses and names an existing local folder of this same account. If
// archive_local_3 holds "12" but folder 12 belongs to account 5, it is ignored and the folder with
// the archive role is looked up instead.
std::optional<records::FolderInfo> archive_folder(db::Connection& connection, std::int64_t account_id) {
    const auto setting = db::get_setting(connection, "archive_local_" + std::to_string(account_id));
    if (const auto id = setting ? parse_folder_setting(*setting) : std::nullopt) {
        auto folder = db::get_folder(connection, *id);
        if (folder && folder->local && folder->account_id == account_id) return folder;
    }
    return db::find_folder_by_role(connection, account_id, "archive");
}

std::optional<records::FolderInfo> role_folder(db::Connection& connection, std::int64_t account_id,
                                               std::string_view role) {
    if (role == "archive") return archive_folder(connection, account_id);
    return db::find_folder_by_role(connection, account_id, role);
}

struct AccountLists {
    std::vector<std::int64_t> erase;
    std::vector<std::int64_t> move;
};

void join(AffectedAccounts& into, const AffectedAccounts& more) { into.insert(more.begin(), more.end()); }

}  // namespace

// Strips the sign before checking the digits, so "+12" gives 12, while "", "-" and "12 " give
// nothing. A plus is not put back, because from_chars does not accept one.
std::optional<std::int64_t> parse_folder_setting(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign so that the lowest 64-bit value still fits.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    // With the digits already checked, what can still fail is the range: "9223372036854775808" is
    // one above the 64-bit maximum and gives nothing.
    if (error != std::errc{} || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

AffectedAccounts set_message_flag(db::Connection& connection, const std::vector<std::int64_t>& message_ids,
                                  std::string_view flag, bool value) {
    const FlagColumn& column = flag_column(flag);
    const std::string statement = "UPDATE messages SET " + std::string(column.column) + " = ?1 WHERE id IN ({})";
    AffectedAccounts affected;
    for (const auto& [key, rows] : group_by_folder(load_message_refs(connection, message_ids))) {
        execute_for_ids(connection, statement, value ? 1 : 0, ids_of(rows));
        // Rows in a local folder are already updated at this point; skipping here keeps their
        // account out of the result unless another of its groups queues a change.
        if (group_is_local(rows)) continue;
        db::queue_op(connection, key.first,
                     Op{Op::Flags{key.second, targets_of(rows), std::string(column.imap_flag), value}});
        affected.insert(key.first);
    }
    return affected;
}

// Unlike set_message_flag, reports the account of local folders too, although nothing is queued
// for them.
AffectedAccounts erase_messages(MailChange& change, const std::vector<std::int64_t>& message_ids) {
    AffectedAccounts affected;
    for (const auto& [key, rows] : group_by_folder(load_message_refs(change.connection, message_ids))) {
        if (!group_is_local(rows)) queue_delete(change.connection, key, rows);
        db::delete_messages(change.connection, ids_of(rows));
        affected.insert(key.first);
    }
    return affected;
}

AffectedAccounts move_messages_to_folder(MailChange& change, const std::vector<std::int64_t>& message_ids,
                                         std::int64_t destination_folder_id) {
    const auto destination = db::get_folder(change.connection, destination_folder_id);
    if (!destination) throw Error("That folder no longer exists");
    AffectedAccounts affected;
    for (auto& [key, group] : group_by_folder(load_message_refs(change.connection, message_ids))) {
        Rows rows;
        // Filtering before the dispatch keeps messages already in place from being queued as a
        // move onto their own folder, and an account with nothing left to move is not reported.
        for (auto& row : group)
            if (row.folder_id != destination->id) rows.push_back(std::move(row));
        if (rows.empty()) continue;
        affected.insert(key.first);
        const bool same_account = key.first == destination->account_id;
        // The local case is tested first because move_on_server queues a Move between two server
        // paths, which needs both folders on the server.
        if (same_account && (group_is_local(rows) || destination->local)) {
            move_with_local_side(change, key, rows, *destination);
        } else if (same_account) {
            move_on_server(change, key, rows, *destination);
        } else {
            copy_to_other_account(change, key, rows, *destination);
            affected.insert(destination->account_id);
        }
    }
    return affected;
}

AffectedAccounts move_messages_to_role(MailChange& change, const std::vector<std::int64_t>& message_ids,
                                       std::string_view role) {
    const bool to_trash = role == "trash";
    std::map<std::int64_t, AccountLists> per_account;
    for (const db::MessageLocation& row : load_message_refs(change.connection, message_ids)) {
        AccountLists& lists = per_account[row.account_id];
        // For "trash", an inbox row goes to move, while a row already in the trash or in a local
        // folder goes to erase. For other roles the erase list stays empty.
        const bool erase = to_trash && (row.folder_role == "trash" || row.local);
        (erase ? lists.erase : lists.move).push_back(row.id);
    }
    AffectedAccounts affected;
    for (const auto& [account_id, lists] : per_account) {
        if (!lists.erase.empty()) join(affected, erase_messages(change, lists.erase));
        if (lists.move.empty()) continue;
        if (const auto folder = role_folder(change.connection, account_id, role)) {
            join(affected, move_messages_to_folder(change, lists.move, folder->id));
        } else if (to_trash) {
            // Without a trash folder, moving to the trash deletes for good.
            join(affected, erase_messages(change, lists.move));
        } else {
            throw Error("This account has no " + std::string(role) + " folder");
        }
    }
    return affected;
}

}  // namespace tw::actions
