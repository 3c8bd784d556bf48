#include "imap/errors.h"

#include "records/account.h"

namespace tw::imap {

ImapError::ImapError(ImapFailure failure, const std::string& message)
    : tw::Error(message), failure_(failure) {}

tw::Error connect_error_message(const records::Account& account, const std::exception& error) {
    return tw::Error("could not reach " + account.imap_host + ":" +
                     std::to_string(account.imap_port) + " (" + error.what() + ")");
}

tw::Error sign_in_error_message(const std::exception& error) {
    return tw::Error(std::string("sign-in failed: ") + error.what());
}

}  // namespace tw::imap
