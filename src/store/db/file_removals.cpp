#include "store/db/file_removals.h"

#include <string>
#include <system_error>

#include "store/message_files.h"
#include "store/store_layout.h"

namespace tw::store::db {

void remove_files(const std::filesystem::path& data_dir, const FileRemovals& removals) {
    for (const auto& [account_id, message_id] : removals.messages)
        remove_message_file(data_dir, account_id, message_id);
    std::error_code ignored;
    for (std::int64_t account_id : removals.account_dirs)
        std::filesystem::remove_all(data_dir / mail_folder_name / std::to_string(account_id), ignored);
}

}  // namespace tw::store::db
