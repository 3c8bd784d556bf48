#pragma once
// The process-wide key cache: per data directory (the path exactly as
// passed) the unlocked StoreKeys or the text of the error the last
// open_store of that directory ended with. Every file or database access
// that needs the key goes through store_keys; a failure stays cached until
// open_store runs again (unlock with the recovery key, start again).
#include <filesystem>
#include <memory>
#include <string>

#include "store/store_key.h"

namespace tw::store {

using SharedStoreKeys = std::shared_ptr<const StoreKeys>;

// The keys of the directory. On a miss runs open_store once. Throws Error
// with the cached error text, or "Tanglewick cannot unlock the mail stored
// on this computer. Its key is missing from your desktop's keyring." when
// there is still no entry.
SharedStoreKeys store_keys(const std::filesystem::path& data_dir);

// The database key text of the directory's store key. Throws the errors of
// store_keys.
DatabaseKeyText database_key(const std::filesystem::path& data_dir);

// Replace the directory's entry; only open_store calls these.
void remember_store_keys(const std::filesystem::path& data_dir, SharedStoreKeys keys);
void remember_store_error(const std::filesystem::path& data_dir, std::string error_text);

}  // namespace tw::store
