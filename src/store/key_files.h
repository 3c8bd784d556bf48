#pragma once
// The two small files beside the store: "store.json", whose check value
// recognises the store key of the mail here, and "keys.json", the store key
// sealed under the recovery key.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "records/key_files.h"
#include "store/sealed_file.h"

namespace tw::store {

inline constexpr std::string_view wrong_recovery_key_text =
    "That is a recovery key, but not the one for this mail. Was a newer one made?";

// The Meta of store.json, or nothing when the file does not exist. Throws
// Error with the system's text for any other read failure, or "store.json is
// damaged".
std::optional<records::Meta> read_meta_file(const std::filesystem::path& data_dir);

// Writes store.json atomically. Throws Error with the system's text.
void write_meta_file(const std::filesystem::path& data_dir, const records::Meta& meta);

// Seals the store key under the recovery key (a text in any form
// parse_recovery_key reads) with a fresh salt and replaces keys.json, marked
// not saved. Creates the data directory owner-only when missing. Throws the
// errors of parse_recovery_key or the system's text.
void write_key_file(const std::filesystem::path& data_dir, const RawKey& store_key,
                    std::string_view recovery_key);

// Throws Error "This mail has no recovery key file (keys.json), so it cannot
// be unlocked." when it cannot be read, "The recovery key file (keys.json) is
// damaged." when it is not a KeyFile.
records::KeyFile read_key_file(const std::filesystem::path& data_dir);

// Opens the store key sealed in keys.json with the recovery key's data (as
// parse_recovery_key answers it) into `out`, which the caller wipes. Throws
// the errors of read_key_file, "The recovery key file (keys.json) is
// damaged." for bad hex or a key of the wrong size, or
// wrong_recovery_key_text when the recovery key does not open it.
void open_key_file(const std::filesystem::path& data_dir, std::string_view recovery_data, RawKey& out);

// Sets `saved` in keys.json. Throws the errors of read_key_file or the
// system's text.
void mark_recovery_key_saved(const std::filesystem::path& data_dir);

// (exists, saved) of keys.json; (false, false) when it cannot be read.
std::pair<bool, bool> recovery_file_state(const std::filesystem::path& data_dir);

}  // namespace tw::store
