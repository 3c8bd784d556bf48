#pragma once
// Attachments waiting in the data directory's staging area: a forwarded or
// reopened message's attachments are sealed there so that the composer can
// attach them again, and building a message reads them back with
// store::read_attachment_file. The shell empties the staging area at every
// start.
#include <filesystem>
#include <vector>

#include "content/attachment.h"
#include "records/draft.h"

namespace tw::content {

// Seals each attachment into staging/<new uuid>/<n>/<safe name> (n from 0,
// keeping equal names apart) and describes it as an AttachIn with its own
// name and byte count. An empty list creates nothing. Throws Error of the
// key cache or the file system; files staged before a failure stay.
std::vector<records::AttachIn> stage_forward_attachments(const std::filesystem::path& data_dir,
                                                         const std::vector<AttachmentContent>& attachments);

}  // namespace tw::content
