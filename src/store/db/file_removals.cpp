#include "store/db/file_removals.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "store/store_layout.h"

namespace tw::store::db {
namespace {

// mail/<account>/<id mod 1000, three digits>/: where a message's files lie.
std::filesystem::path message_dir(const std::filesystem::path& data_dir, std::int64_t account_id,
                                  std::int64_t message_id) {
    char bucket[8];
    std::snprintf(bucket, sizeof bucket, "%03lld", static_cast<long long>(message_id % 1000));
    return data_dir / mail_folder_name / std::to_string(account_id) / bucket;
}

}  // namespace

void remove_files(const std::filesystem::path& data_dir, const FileRemovals& removals) {
    std::error_code ignored;
    for (const auto& [account_id, message_id] : removals.messages) {
        const auto dir = message_dir(data_dir, account_id, message_id);
        std::filesystem::remove(dir / (std::to_string(message_id) + ".tgx"), ignored);
        std::filesystem::remove(dir / (std::to_string(message_id) + ".eml"), ignored);
    }
    for (std::int64_t account_id : removals.account_dirs)
        std::filesystem::remove_all(data_dir / mail_folder_name / std::to_string(account_id), ignored);
}

}  // namespace tw::store::db
