#pragma once
// The import job: mail from files the user chose, single messages (.eml) or
// mailboxes (mbox), into one folder kept on this computer. Messages the
// folder already holds (by Message-ID) and messages an mbox marks deleted
// are skipped; the read and flagged state of mbox status lines is kept.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/jobs/job_registry.h"
#include "archive/jobs/message_batch.h"
#include "archive/mbox_reader.h"

namespace tw::archive::jobs {

inline constexpr const char* folder_gone_text = "That folder no longer exists";
inline constexpr const char* import_not_local_text = "Mail can only be imported into a folder on this computer.";

struct ImportArgs {
    std::filesystem::path database;
    std::filesystem::path data_dir;
    std::int64_t folder_id = 0;
    std::vector<std::filesystem::path> files;  // in the order the dialog gave them
    BatchLimits batch{};
    std::size_t max_message_bytes = max_imported_message_bytes;  // of one eml file or mbox message
};

// Imports the files in order and answers {already_here, folder, messages,
// unreadable}: `unreadable` names the files that gave no message (and
// "<file> (message <n>)" for an mbox message over the size cap). Messages
// are stored with CR LF line ends. Throws Error: folder_gone_text,
// import_not_local_text, "Cancelled", a read error of an mbox file after it
// gave messages, the store's errors. Batches written before stay.
nlohmann::json run_import(const ImportArgs& args, JobContext& context);

}  // namespace tw::archive::jobs
