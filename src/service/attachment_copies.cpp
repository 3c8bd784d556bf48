#include "service/attachment_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/os_error.h"
#include "base/random.h"
#include "content/names/attachment_names.h"
#include "store/file_io.h"
#include "store/staging_files.h"

namespace tw::service {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kPrivateFolder = 0700;

[[noreturn]] void throw_system_error(int error_number) { throw Error(os_error_text(error_number)); }

// Missing folders are made owner-only; the staging folders are made so
// again in case an older version left them open.
void make_private_folders(const fs::path& data_dir, const fs::path& folder) {
    store::create_private_directories(folder);
    const fs::path staging = data_dir / store::staging_folder_name;
    for (const fs::path& own : {staging, staging / store::staging_open_folder_name, folder}) {
        if (::chmod(own.c_str(), kPrivateFolder) != 0) throw_system_error(errno);
    }
}

}  // namespace

fs::path open_copy_folder(const fs::path& data_dir, std::int64_t message_id, std::uint64_t index) {
    return data_dir / store::staging_folder_name / store::staging_open_folder_name /
           (std::to_string(message_id) + "-" + std::to_string(index));
}

fs::path write_open_copy(const fs::path& data_dir, std::int64_t message_id, std::uint64_t index,
                         const content::AttachmentContent& attachment) {
    const std::string name = sanitize_attachment_name(attachment.name);
    if (is_dangerous_attachment(name)) throw Error(dangerous_attachment_text(name));
    const fs::path folder = open_copy_folder(data_dir, message_id, index);
    make_private_folders(data_dir, folder);
    const fs::path target = safe_file_path(folder, attachment.name);
    // Written beside the target and renamed over it: an opener still
    // reading the earlier copy keeps reading whole bytes.
    const fs::path temporary = folder / (".part-" + new_uuid_hex());
    store::write_file_synced(temporary, attachment.data);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw_system_error(error);
    }
    return target;
}

}  // namespace tw::service
