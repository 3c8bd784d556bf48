#pragma once
// A mail account as the system holds and shows it (never its password), and
// an account as the page sends it to be saved (with a password, so it is
// only ever read).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/record.h"

namespace tw::records {

struct Account {
    std::int64_t id = 0;
    std::string name;  // the label; save_account puts the address here when empty
    std::string email;
    std::string display_name;
    std::string color;      // "#" and six hexadecimal digits
    std::string auth_type;  // "password" or "oauth2"
    std::string username;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string imap_security;  // "tls" or "starttls"
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string smtp_security;  // "tls", "starttls" or "none"
    bool accept_invalid_certs = false;
    bool archive = false;  // kept on this computer only, never synchronised

    bool operator==(const Account&) const = default;
};

// No auth_type and no archive: keys of those names are skipped when read.
struct AccountInput {
    std::optional<std::int64_t> id;  // none: a new account
    std::string name;
    std::string email;
    std::string display_name;
    std::string color;
    std::string username;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string imap_security;
    std::string smtp_host;
    std::uint16_t smtp_port = 0;
    std::string smtp_security;
    bool accept_invalid_certs = false;
    std::string password;  // empty: keep the stored password of an existing account

    bool operator==(const AccountInput&) const = default;
};

template <>
struct Record<Account> {
    static constexpr std::string_view name = "Account";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("id", &Account::id),
        field("name", &Account::name),
        field("email", &Account::email),
        field("display_name", &Account::display_name),
        field("color", &Account::color),
        field("auth_type", &Account::auth_type),
        field("username", &Account::username),
        field("imap_host", &Account::imap_host),
        field("imap_port", &Account::imap_port),
        field("imap_security", &Account::imap_security),
        field("smtp_host", &Account::smtp_host),
        field("smtp_port", &Account::smtp_port),
        field("smtp_security", &Account::smtp_security),
        field("accept_invalid_certs", &Account::accept_invalid_certs),
        field("archive", &Account::archive),
    };
};

template <>
struct Record<AccountInput> {
    static constexpr std::string_view name = "AccountInput";
    static constexpr Travel travel = Travel::read;  // it carries a password
    static constexpr auto fields = std::tuple{
        field("id", &AccountInput::id),
        field("name", &AccountInput::name),
        field("email", &AccountInput::email),
        field("display_name", &AccountInput::display_name),
        field("color", &AccountInput::color),
        field("username", &AccountInput::username),
        field("imap_host", &AccountInput::imap_host),
        field("imap_port", &AccountInput::imap_port),
        field("imap_security", &AccountInput::imap_security),
        field("smtp_host", &AccountInput::smtp_host),
        field("smtp_port", &AccountInput::smtp_port),
        field("smtp_security", &AccountInput::smtp_security),
        field("accept_invalid_certs", &AccountInput::accept_invalid_certs),
        field("password", &AccountInput::password),
    };
};

}  // namespace tw::records
