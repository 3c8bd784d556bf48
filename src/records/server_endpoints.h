#pragma once
// The two servers of an account as the mail clients take them.
#include "base/secret_text.h"
#include "base/server_endpoint.h"
#include "records/account.h"

namespace tw::records {

// The account's IMAP or SMTP server with `secret`: the stored password, or
// the access token of an account whose auth_type is exactly "oauth2".
ServerEndpoint imap_endpoint(const Account& account, SecretText secret);
ServerEndpoint smtp_endpoint(const Account& account, SecretText secret);

}  // namespace tw::records
