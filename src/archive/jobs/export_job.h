#pragma once
// The export job: chosen folders, of any account, written into a new
// directory as files other mail programs read: one .eml file per message in
// a directory per folder, or one mbox file per folder. Every file it makes
// is readable by its owner only, and takes its name only once it is whole.
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/jobs/job_registry.h"

namespace tw::archive::jobs {

struct ExportArgs {
    std::filesystem::path database;
    std::filesystem::path data_dir;
    std::vector<std::int64_t> folder_ids;  // in the order given
    bool eml = false;                      // else mbox
    std::filesystem::path destination;
};

// Writes the folders under "<destination>/Tanglewick export <date>" (made
// unique) and answers {folder, folders, messages, missing}: the root, the
// folders that exist, the messages written and those whose stored file
// could not be read. Ids without a folder are skipped; a folder whose
// account is gone is skipped but counted. Throws Error: "Cancelled", the
// store's and the file system's texts; the files finished so far stay, the
// one being written goes.
nlohmann::json run_export(const ExportArgs& args, JobContext& context);

}  // namespace tw::archive::jobs
