/*
 * Reads, saves, archives and deletes account rows in SQLite. The reads of whole accounts share one
 * column list and one row reader. Archiving and deleting run several statements that belong
 * together, so they count on the caller's transaction. A synchronisation pass calls
 * require_active_account inside its own transaction before writing, which is how it notices that
 * either has happened.
 */
#include "store/db/accounts.h"

#include <string>

#include "base/error.h"
#include "store/db/file_removals.h"
#include "store/db/folders.h"
#include "store/db/message_removal.h"
#include "store/db/query.h"

namespace tw::store::db {
namespace {

// read_account takes these by position, so the order here and the indexes there must change
// together: imap_port is the ninth name and is read as index 8.
constexpr std::string_view account_columns =
    "id, name, email, display_name, color, auth_type, username, imap_host, imap_port, imap_security, "
    "smtp_host, smtp_port, smtp_security, accept_invalid_certs, archive";

records::Account read_account(const Row& row) {
    return {
        .id = row.integer(0),
        .name = row.text(1),
        .email = row.text(2),
        .display_name = row.text(3),
        .color = row.text(4),
        .auth_type = row.text(5),
        .username = row.text(6),
        .imap_host = row.text(7),
        .imap_port = row.port(8),
        .imap_security = row.text(9),
        .smtp_host = row.text(10),
        .smtp_port = row.port(11),
        .smtp_security = row.text(12),
        .accept_invalid_certs = row.boolean(13),
        .archive = row.boolean(14),
    };
}

}  // namespace

// Archived accounts are listed too; callers tell them apart by the archive field.
std::vector<records::Account> list_accounts(Connection& connection) {
    return query_list(connection, "SELECT " + std::string(account_columns) + " FROM accounts ORDER BY id", {},
                      read_account);
}

std::optional<records::Account> get_account(Connection& connection, std::int64_t account_id) {
    return query_row(connection, "SELECT " + std::string(account_columns) + " FROM accounts WHERE id = ?1",
                     {account_id}, read_account);
}

std::int64_t upsert_account(Connection& connection, const records::AccountInput& input) {
    if (input.id) {
        // auth_type and archive are not among the columns set, so editing an archived account
        // leaves it archived. SQLite counts a matched row even when the new values equal the old,
        // so a count of 0 means that the id has no row, not that nothing differed.
        execute(connection,
                "UPDATE accounts SET name=?1, email=?2, display_name=?3, color=?4, username=?5, imap_host=?6, "
                "imap_port=?7, imap_security=?8, smtp_host=?9, smtp_port=?10, smtp_security=?11, "
                "accept_invalid_certs=?12 WHERE id=?13",
                {input.name, input.email, input.display_name, input.color, input.username, input.imap_host,
                 input.imap_port, input.imap_security, input.smtp_host, input.smtp_port, input.smtp_security,
                 input.accept_invalid_certs, *input.id});
        // Answering the id of a row that does not exist would report a save
        // that never happened.
        if (connection.changes() == 0) throw Error("That is not available");
        return *input.id;
    }
    execute(connection,
            "INSERT INTO accounts(name, email, display_name, color, auth_type, username, imap_host, imap_port, "
            "imap_security, smtp_host, smtp_port, smtp_security, accept_invalid_certs) "
            "VALUES(?1, ?2, ?3, ?4, 'password', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            {input.name, input.email, input.display_name, input.color, input.username, input.imap_host,
             input.imap_port, input.imap_security, input.smtp_host, input.smtp_port, input.smtp_security,
             input.accept_invalid_certs});
    // Read straight after the INSERT, since a later insert on this connection would replace the
    // value.
    return connection.last_insert_rowid();
}

void archive_account(Connection& connection, std::int64_t account_id) {
    for (const auto& folder : list_folders(connection, account_id))
        if (!folder.local) delete_folder_rows(connection, folder.id);
    execute(connection, "DELETE FROM ops WHERE account_id = ?1", {account_id});
    // Once this is committed require_active_account throws for the id, so a pass that was still
    // downloading cannot put the removed folders back.
    execute(connection, "UPDATE accounts SET archive = 1 WHERE id = ?1", {account_id});
}

void require_active_account(Connection& connection, std::int64_t account_id) {
    // The optional tells whether the row exists and its value whether the account is archived, so
    // absence must be tested before the value is read.
    const auto archived =
        query_row(connection, "SELECT archive FROM accounts WHERE id = ?1", {account_id}, read_boolean);
    if (!archived) throw Error("account removed");
    if (*archived) throw Error("account archived");
}

void delete_account_rows(Connection& connection, std::int64_t account_id) {
    // Messages go through delete_messages and not a plain DELETE, as folders and ops do below,
    // because their search rows and files have to go too.
    delete_messages(connection, message_ids_where(connection, "account_id = ?1", account_id));
    execute(connection, "DELETE FROM folders WHERE account_id = ?1", {account_id});
    execute(connection, "DELETE FROM ops WHERE account_id = ?1", {account_id});
    // Account ids are reused after a delete: a remembered device left behind
    // would sign in to whichever account gets this id next.
    forget_account_devices(connection, account_id);
    execute(connection, "DELETE FROM accounts WHERE id = ?1", {account_id});
    queue_account_folder_removal(connection, account_id);
    // Called after the folder removal is queued, so that it is covered as well.
    removals_queued(connection);
}

void forget_account_devices(Connection& connection, std::int64_t account_id) {
    execute(connection, "DELETE FROM remote_devices WHERE account_id = ?1", {account_id});
}

}  // namespace tw::store::db
