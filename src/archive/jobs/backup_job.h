#pragma once
// The backup job: every folder kept on this computer with all its messages,
// every account (without passwords) and the settings that travel, into one
// password-protected file. The file takes the chosen name only once it is
// complete and on stable storage; until then it is written under a
// temporary name beside it, readable by its owner only.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/backup_format.h"
#include "archive/jobs/job_registry.h"

namespace tw::archive::jobs {

inline constexpr const char* short_password_text = "Choose a password of at least 8 characters.";
inline constexpr std::size_t min_backup_password_characters = 8;

struct BackupArgs {
    std::filesystem::path database;
    std::filesystem::path data_dir;
    std::filesystem::path target;
    std::string password;
    Argon2Costs costs{};
};

// True for a password of at least 8 characters (Unicode characters, not
// bytes).
bool backup_password_long_enough(std::string_view password);

// Writes the backup and answers {accounts, file, folders, messages}. Throws
// Error: short_password_text, "message <id> could not be read",
// "Cancelled", the store's, the file system's and the format's texts. After
// a failure the target is as it was and no temporary file is left.
nlohmann::json run_backup(const BackupArgs& args, JobContext& context);

}  // namespace tw::archive::jobs
