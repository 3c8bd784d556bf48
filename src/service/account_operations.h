#pragma once
// The mail accounts: listing them (remote viewers see their own), and
// saving and deleting them, which only the desktop may do because the
// settings and passwords live on the computer that keeps the mail. A save
// tries both servers before anything is written, keeps the password in the
// secret store and restarts the account's worker; a delete stops the worker
// and removes the account, or keeps the mail of its folders on this
// computer as an archived account.
#include <cstdint>
#include <vector>

#include "state/app_state.h"
#include "records/account.h"
#include "service/scope.h"

namespace tw::service {

inline constexpr const char* kEnterPasswordText = "Enter the password for this account";
inline constexpr const char* kAccountNotSavedText = "Account was not saved";

// Every account in scope, archived ones too, in id order. Throws Error with
// the database's text.
std::vector<records::Account> get_accounts(state::AppState& state, const AccountScope& scope);

// Checks the input, signs in to its IMAP and SMTP servers, then stores it,
// keeps the password and (re)starts the account's worker; answers the
// stored account. An empty password keeps the saved one, unless a server
// (host, port or security) changed or invalid certificates are newly
// accepted: the saved password then never goes to the new server and the
// answer is kEnterPasswordText. Throws Error kRemoteAccountChangeText, the
// texts of check_account_input, kEnterPasswordText, kAccountNotSavedText
// (an id of no account), "Incoming mail (IMAP): <why>", "Outgoing mail
// (SMTP): <why>", or the database's or secret store's text. Nothing is
// written unless both servers answered; a new account whose password cannot
// be kept is removed again, so that saving once more makes no second one.
records::Account save_account(state::AppState& state, const AccountScope& scope, records::AccountInput input);

// Stops the account's worker and removes the account; with `keep_local`
// and mail in its folders on this computer it stays, archived, with those
// folders only. Forgets its remembered devices and its password, then emits
// "folders-changed". Throws Error kRemoteAccountChangeText or the
// database's text; the account is then as it was and its worker runs again.
void delete_account(state::AppState& state, const AccountScope& scope, std::int64_t account_id, bool keep_local);

}  // namespace tw::service
