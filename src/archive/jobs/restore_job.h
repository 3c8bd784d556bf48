#pragma once
// The restore job: adds what a backup file holds to this computer. Accounts
// not here yet, settings not set here yet, the folders kept on this computer
// and every message a folder does not already hold (by Message-ID), so that
// restoring the same file twice adds nothing the second time. Nothing here
// is removed or changed.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/jobs/job_registry.h"
#include "archive/jobs/message_batch.h"

namespace tw::archive::jobs {

struct RestoreArgs {
    std::filesystem::path database;
    std::filesystem::path data_dir;
    std::filesystem::path backup;
    std::string password;
    BatchLimits batch{};
};

// "<damage text> 1 message was restored before the damage." and the plural.
std::string damage_report(const std::string& damage, std::uint64_t restored);

// Restores the file and answers {accounts_added, already_here, folders,
// messages, need_password}. Throws Error: the file's own faults (not a
// backup, wrong password), damage_report() of the damage after the header
// with the messages kept before it, "a folder in the backup has no name",
// "Cancelled", the store's and the system's texts. Accounts, settings and
// folders stay once written; messages stay batch by batch.
nlohmann::json restore_backup(const RestoreArgs& args, JobContext& context);

}  // namespace tw::archive::jobs
