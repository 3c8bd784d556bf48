#include "filing/staged_files.h"


#include "base/error.h"
#include "base/random.h"
#include "base/utf8.h"
#include "content/names/attachment_names.h"
#include "store/file_io.h"
#include "store/staging_files.h"

namespace tw::filing {
namespace fs = std::filesystem;

namespace {

// Owner-only, like every folder that holds mail.
void create_staging_folder(const fs::path& folder) { store::create_private_directories(folder); }

}  // namespace

std::vector<records::AttachIn> stage_forward_attachments(const fs::path& data_dir,
                                                         const std::vector<content::AttachmentContent>& attachments) {
    std::vector<records::AttachIn> staged;
    if (attachments.empty()) return staged;
    const fs::path folder = data_dir / store::staging_folder_name / new_uuid_hex();
    for (std::size_t n = 0; n < attachments.size(); ++n) {
        const content::AttachmentContent& attachment = attachments[n];
        const fs::path own_folder = folder / std::to_string(n);
        create_staging_folder(own_folder);
        const fs::path file = safe_file_path(own_folder, attachment.name);
        store::write_sealed_file(data_dir, file, attachment.data);
        staged.push_back({utf8::make_valid(file.string()), attachment.name, attachment.data.size()});
    }
    return staged;
}

content::AttachmentReader staged_file_reader(const fs::path& data_dir) {
    return [data_dir](const std::string& path) { return store::read_attachment_file(data_dir, path); };
}

}  // namespace tw::filing
