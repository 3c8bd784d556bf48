#pragma once
// Attachments waiting in the data directory's staging area: a forwarded or
// reopened message's attachments are sealed there so that the composer can
// attach them again, and building a message reads them back unsealed. The
// shell empties the staging area at every start.
#include <filesystem>
#include <vector>

#include "content/attachment.h"
#include "content/compose/build_message.h"
#include "records/draft.h"

namespace tw::filing {

// Seals each attachment into staging/<new uuid>/<n>/<safe name> (n from 0,
// keeping equal names apart) and describes it as an AttachIn with its own
// name and byte count. An empty list creates nothing. Throws Error of the
// key cache or the file system; files staged before a failure stay.
std::vector<records::AttachIn> stage_forward_attachments(const std::filesystem::path& data_dir,
                                                         const std::vector<content::AttachmentContent>& attachments);

// The reader build_message takes for drafts of this data directory: files
// sealed in its staging area are unsealed, any other file is read as it is
// (store::read_attachment_file). Its errors are the file layer's.
content::AttachmentReader staged_file_reader(const std::filesystem::path& data_dir);

}  // namespace tw::filing
