#pragma once
// An account as the tests save it: the address as sign-in name, servers of
// the example domain on their TLS ports, no password.
#include <string>

#include "records/account.h"

namespace tw::test {

inline records::AccountInput sample_account_input(const std::string& name, const std::string& email) {
    records::AccountInput input;
    input.name = name;
    input.email = email;
    input.username = email;
    input.imap_host = "imap.example.test";
    input.imap_port = 993;
    input.imap_security = "tls";
    input.smtp_host = "smtp.example.test";
    input.smtp_port = 465;
    input.smtp_security = "tls";
    return input;
}

}  // namespace tw::test
