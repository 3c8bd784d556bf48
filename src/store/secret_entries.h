#pragma once
// The only code of the desktop client that talks to the desktop's secret
// store (the Secret Service over D-Bus). An entry is the pair (service name,
// user name) and holds one text. Every call blocks until the store answers,
// addresses its entry afresh and keeps nothing between calls.
//
// A locked keyring, or an unlock prompt the user dismissed, is an error the
// user can act on, never a missing entry: a missing store key would start a
// new store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret_text.h"
#include "store/sealed_file.h"

namespace tw::store {

inline constexpr std::string_view store_key_entry = "store-key";
inline constexpr std::string_view recovery_key_entry = "recovery-key";

// The client's description of a missing entry.
inline constexpr std::string_view no_entry_text = "No matching entry found in secure storage";

struct SecretEntry {
    std::string service;
    std::string user;
};

// "Tanglewick-test" while TANGLEWICK_DATA_DIR is set to valid UTF-8 text
// (the empty text included), else "Tanglewick". Read anew on every call.
std::string secret_service_name();

// The entry of a user name, or of "account-<id>" for an account's password.
SecretEntry secret_entry(std::string_view user);
SecretEntry account_password_entry(std::int64_t account_id);

// The saved password (or an "oauth2" account's token), wiped when dropped.
// Throws Error "no saved password for this account ({})" with the client's
// text, for a missing entry as for any failure.
SecretText get_account_password(std::int64_t account_id);
// Throws Error "could not save the password: {}" with the client's text.
void set_account_password(std::int64_t account_id, std::string_view password);
// Every failure, a missing entry included, is ignored.
void delete_account_password(std::int64_t account_id) noexcept;

// The secret, or nothing when the entry does not exist. Throws Error "could
// not read Tanglewick's key from your desktop's keyring: {}" otherwise.
std::optional<std::string> get_secret(std::string_view user);
// Creates or replaces the entry. Throws Error "could not save Tanglewick's
// key in your desktop's keyring: {}".
void set_secret(std::string_view user, std::string_view secret);
// Every failure is ignored.
void delete_secret(std::string_view user) noexcept;

// Any entry, for entries of the program's own naming (the viewer's device
// tokens). The secret, or nothing when the entry does not exist; throws Error
// with the client's text, a locked keyring included.
std::optional<SecretText> read_entry(const SecretEntry& entry);
// Creates or replaces the entry. Throws Error with the client's text.
void write_entry(const SecretEntry& entry, std::string_view secret);
// Removes the entry; a missing one is no failure. Throws Error with the
// client's text.
void delete_entry(const SecretEntry& entry);

// The store key from its Base64 entry (white space around it allowed), or
// nothing when there is no entry. Throws the errors of get_secret, or Error
// "the saved store key is damaged" when the text is not 32 bytes of Base64.
std::optional<RawKey> read_store_key();
// Throws the errors of set_secret.
void save_store_key(const RawKey& key);

}  // namespace tw::store
