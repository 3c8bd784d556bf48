/*
 * Tries an account's IMAP and SMTP settings by connecting with the given password, and supplies
 * the SMTP options that the trial uses too.
 */
#include "service/account_servers.h"

#include <exception>
#include <string>

#include "base/error.h"
#include "imap/connect.h"
#include "records/server_endpoints.h"

namespace tw::service {

content::SmtpOptions smtp_options(const state::AppState& state) {
    return content::SmtpOptions{.extra_ca_file = state.sync->settings().connect.extra_ca_file};
}

void try_account_servers(const state::AppState& state, const records::Account& account, std::string_view password) {
    try {
        imap::ImapSession session =
            imap::imap_connect(records::imap_endpoint(account, SecretText(password)), state.sync->settings().connect);
        // Logging out is inside the try, so an exception from it also counts as an incoming
        // failure and leaves the SMTP server untried.
        imap::logout(session);
    } catch (const std::exception& error) {
        throw Error("Incoming mail (IMAP): " + std::string(error.what()));
    }
    try {
        content::smtp_check(records::smtp_endpoint(account, SecretText(password)), smtp_options(state));
    } catch (const std::exception& error) {
        throw Error("Outgoing mail (SMTP): " + std::string(error.what()));
    }
}

}  // namespace tw::service
