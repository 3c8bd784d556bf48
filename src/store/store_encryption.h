#pragma once
// The store-encrypt worker: turns the plain message files of an older
// version into sealed ones in the background, reporting its progress through
// the store status ("encrypting 44%", then "on" or the failure count).
#include <filesystem>
#include <functional>
#include <string>

namespace tw::store {

using StatusSink = std::function<void(std::string)>;

// Starts the detached thread "store-encrypt" over mail/ of the data
// directory, unless the store is locked or there is no mail folder. True
// when the thread was started. Never reports a failure (a thread that cannot
// start is skipped until next time).
bool start_store_encryption(const std::filesystem::path& data_dir);

// The worker's body: converts every plain message file under mail/ of the
// data directory, setting the status "encrypting N%" before every 200th file
// and at the end "on", or "on (N files could not be encrypted; they are tried
// again next time)".
// Files that fail stay plain and readable. Never throws.
void store_encrypt_thread(const std::filesystem::path& data_dir, const StatusSink& report);
void store_encrypt_thread(const std::filesystem::path& data_dir);

}  // namespace tw::store
