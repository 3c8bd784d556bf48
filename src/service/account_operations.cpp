#include "service/account_operations.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/ascii_text.h"
#include "base/error.h"
#include "base/secret_text.h"
#include "service/account_input.h"
#include "service/account_servers.h"
#include "service/change_notices.h"
#include "service/transactions.h"
#include "store/db/accounts.h"
#include "store/db/folders.h"
#include "store/secret_entries.h"

namespace tw::service {
namespace {

// True when the input sends the account's mail through another server than
// the stored row, or trusts it less: a password kept for the old server
// must not go there unasked.
bool servers_changed(const records::Account& stored, const records::AccountInput& input) {
    return ascii_lowercase(stored.imap_host) != ascii_lowercase(input.imap_host) ||
           stored.imap_port != input.imap_port || stored.imap_security != input.imap_security ||
           ascii_lowercase(stored.smtp_host) != ascii_lowercase(input.smtp_host) ||
           stored.smtp_port != input.smtp_port || stored.smtp_security != input.smtp_security ||
           (input.accept_invalid_certs && !stored.accept_invalid_certs);
}

// The password both servers are tried with and then kept: the one typed,
// else the saved one of an existing account whose servers stay the same.
SecretText chosen_password(state::AppState& state, const records::AccountInput& input) {
    if (input.id) {
        std::optional<records::Account> stored;
        {
            auto db = state.db.lock();
            stored = store::db::get_account(*db, *input.id);
        }
        if (!stored) throw Error(kAccountNotSavedText);
        if (input.password.empty() && servers_changed(*stored, input)) throw Error(kEnterPasswordText);
    }
    if (!input.password.empty()) return SecretText(input.password);
    if (!input.id) throw Error(kEnterPasswordText);
    return store::get_account_password(*input.id);
}

records::Account account_to_try(const records::AccountInput& input) {
    return {
        .id = input.id.value_or(0),
        .name = input.name,
        .email = input.email,
        .display_name = input.display_name,
        .color = input.color,
        .auth_type = "password",
        .username = input.username,
        .imap_host = input.imap_host,
        .imap_port = input.imap_port,
        .imap_security = input.imap_security,
        .smtp_host = input.smtp_host,
        .smtp_port = input.smtp_port,
        .smtp_security = input.smtp_security,
        .accept_invalid_certs = input.accept_invalid_certs,
        .archive = false,
    };
}

// Writes the row. A new account's id may be one a deleted account had:
// devices remembered for that one are forgotten with the insert.
std::int64_t store_account_row(state::AppState& state, const records::AccountInput& input) {
    auto db = state.db.lock();
    return in_transaction(*db, [&] {
        const std::int64_t id = store::db::upsert_account(*db, input);
        if (!input.id) store::db::forget_account_devices(*db, id);
        return id;
    });
}

// A new account whose password could not be kept goes again, with whatever
// the secret store still holds under its id, so that the user's next save
// makes it anew instead of a second account.
void keep_password(state::AppState& state, const records::AccountInput& input, std::int64_t id,
                   const SecretText& password) {
    try {
        store::set_account_password(id, password.view());
    } catch (const Error&) {
        if (!input.id) {
            try {
                auto db = state.db.lock();
                delete_account_tx(*db, id);
            } catch (const Error& error) {
                log_diagnostic("a new account whose password was not kept stays: " + std::string(error.what()));
            }
            store::delete_account_password(id);
        }
        throw;
    }
}

// Remembered devices signed in with the account's old password (or for an
// account about to go) lose it, and so do the live remote sessions.
void revoke_account_remote_access(state::AppState& state, store::db::Connection& connection,
                                  std::int64_t account_id) {
    try {
        store::db::forget_account_devices(connection, account_id);
    } catch (const Error& error) {
        log_diagnostic("could not forget the remote devices of an account: " + std::string(error.what()));
    }
    if (state.drop_remote_account) state.drop_remote_account(account_id);
}

records::Account read_back(state::AppState& state, std::int64_t id) {
    auto db = state.db.lock();
    std::optional<records::Account> account = store::db::get_account(*db, id);
    if (!account) throw Error(kAccountNotSavedText);
    return std::move(*account);
}

bool has_worker(const state::AppState& state, std::int64_t account_id) {
    const auto accounts = state.sync->worker_accounts();
    return std::find(accounts.begin(), accounts.end(), account_id) != accounts.end();
}

// Archives the account when it keeps mail here and that was asked for,
// else removes it; then forgets its remembered devices.
void remove_account_rows(state::AppState& state, std::int64_t account_id, bool keep_local) {
    auto db = state.db.lock();
    if (keep_local && store::db::count_local_messages(*db, account_id) > 0) {
        archive_account_tx(*db, account_id);
    } else {
        delete_account_tx(*db, account_id);
    }
    revoke_account_remote_access(state, *db, account_id);
}

}  // namespace

std::vector<records::Account> get_accounts(state::AppState& state, const AccountScope& scope) {
    std::vector<records::Account> accounts;
    {
        auto db = state.db.lock();
        accounts = store::db::list_accounts(*db);
    }
    std::erase_if(accounts, [&](const records::Account& account) { return !in_scope(scope, account.id); });
    return accounts;
}

records::Account save_account(state::AppState& state, const AccountScope& scope, records::AccountInput input) {
    refuse_remote_account_change(scope);
    WipeOnExit typed(input.password);
    normalise_account_input(input);
    check_account_input(input);
    const SecretText password = chosen_password(state, input);
    try_account_servers(state, account_to_try(input), password.view());

    const std::int64_t id = store_account_row(state, input);
    keep_password(state, input, id, password);
    if (input.id && !input.password.empty()) {
        auto db = state.db.lock();
        revoke_account_remote_access(state, *db, id);
    }
    state.sync->start_sync_worker(id);
    return read_back(state, id);
}

void delete_account(state::AppState& state, const AccountScope& scope, std::int64_t account_id, bool keep_local) {
    refuse_remote_account_change(scope);
    const bool had_worker = has_worker(state, account_id);
    // The worker must not write into the account while it goes.
    state.sync->stop_sync_worker(account_id);
    try {
        remove_account_rows(state, account_id, keep_local);
    } catch (...) {
        if (had_worker) state.sync->start_sync_worker(account_id);
        throw;
    }
    store::delete_account_password(account_id);
    notify_folders_changed(state, account_id);
}

}  // namespace tw::service
