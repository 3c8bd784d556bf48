#pragma once
// Unlocking the store with the recovery key when the secret store lost or
// replaced the store key, and renewing and reading that recovery key.
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::store {

// Opens the store key sealed in keys.json with the typed recovery key
// (tolerant form, see parse_recovery_key), checks it against store.json,
// saves it and the clean recovery key text in the secret store, reopens the
// store and sets the status "on". A failure before the secret store is
// written changes nothing. Throws Error with the texts of
// parse_recovery_key and read_key_file, "The recovery key file (keys.json)
// is damaged.", "That is a recovery key, but not the one for this mail. Was
// a newer one made?", "store.json is damaged", the system's text, or the
// errors of the secret store and open_store.
void unlock_with_recovery_key(const std::filesystem::path& data_dir, std::string_view typed);

// Makes a new recovery key for the open store, replaces keys.json (the old
// key stops working; saved is false again) and the recovery-key entry.
// Answers the new key's shown form. Throws the key cache's error or the
// errors of writing keys.json and the secret store.
std::string new_recovery_key(const std::filesystem::path& data_dir);

// The saved recovery key text; only while the store is open. Throws the key
// cache's error, the secret store's, or "The recovery key is not on this
// computer any more. Make a new one."
std::string read_recovery_key(const std::filesystem::path& data_dir);

}  // namespace tw::store
