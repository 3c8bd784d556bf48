#pragma once
// Finding or making the store key of a data directory at start-up, and
// setting a whole store aside to start again.
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::store {

inline constexpr std::string_view key_missing_text =
    "Tanglewick cannot unlock the mail stored on this computer. Its key is missing from your "
    "desktop's keyring.";
inline constexpr std::string_view key_mismatch_text =
    "Tanglewick cannot unlock the mail stored on this computer. The key in your desktop's keyring "
    "does not match it.";

// Loads the store key from the secret store and checks it against
// store.json, or starts a fresh store (new or kept key, store.json, a first
// recovery key) when no mail would be lost by it. A new key is never made
// while the directory holds an encrypted database or sealed mail: that mail
// then needs the recovery key. Makes keys.json and its recovery key when it
// is missing. Records the keys or the error text in the key cache; on
// failure sets the store status to "off: <text>" and throws Error with that
// same text.
void open_store(const std::filesystem::path& data_dir);

// Moves the database, its companions, mail, remote, store.json and keys.json
// into a new folder "Locked mail, set aside <%Y-%m-%d %H%M%S>", deletes the
// store-key and recovery-key entries, opens a fresh store and sets the
// status "on". Answers the folder's name. Throws Error with the system's
// text when the folder cannot be made, "could not move <item> aside", or the
// errors of open_store.
std::string reset_store(const std::filesystem::path& data_dir);

}  // namespace tw::store
