#pragma once
// Reaching an account's servers from the operations: the settings the
// program adds to every connection, and the sign-in test a save runs
// before it writes anything.
#include <string_view>

#include "state/app_state.h"
#include "content/smtp/smtp_send.h"
#include "records/account.h"

namespace tw::service {

// The outgoing connections trust the same extra roots as the incoming ones.
content::SmtpOptions smtp_options(const state::AppState& state);

// Signs in to the IMAP server (then signs out) and to the SMTP server with
// the password. Throws Error "Incoming mail (IMAP): <why>" or "Outgoing mail
// (SMTP): <why>"; the SMTP server is not tried when IMAP failed.
void try_account_servers(const state::AppState& state, const records::Account& account, std::string_view password);

}  // namespace tw::service
