#pragma once
// Names in the data directory and what their presence says about it.
#include <filesystem>
#include <string_view>

namespace tw::store {

inline constexpr std::string_view database_file_name = "tanglewick.db";
inline constexpr std::string_view mail_folder_name = "mail";
inline constexpr std::string_view meta_file_name = "store.json";
inline constexpr std::string_view key_file_name = "keys.json";
// The extension of a sealed message file under the mail folder.
inline constexpr std::string_view sealed_message_extension = ".tgx";

// True when the database or the mail folder exists (an entry that cannot be
// examined counts as absent).
bool store_has_mail(const std::filesystem::path& data_dir);

// True when the data directory holds something only the store key opens: a
// database that is not plain SQLite, or a sealed message file. A directory
// of an older, unencrypted version answers false.
bool store_has_sealed_data(const std::filesystem::path& data_dir);

}  // namespace tw::store
