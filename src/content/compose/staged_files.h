#pragma once
// Attachments waiting in the data directory's staging area: a forwarded or
// reopened message's attachments are sealed there so that the composer can
// attach them again, and building a message reads them back. The shell
// empties the staging area at every start.
#include <filesystem>
#include <string>
#include <vector>

#include "content/attachment.h"
#include "records/draft.h"

namespace tw::content {

inline constexpr std::string_view staging_folder_name = "staging";

// Seals each attachment into staging/<new uuid>/<n>/<safe name> (n from 0,
// keeping equal names apart) and describes it as an AttachIn with its own
// name and byte count. An empty list creates nothing. Throws Error of the
// key cache or the file system; files staged before a failure stay.
std::vector<records::AttachIn> stage_forward_attachments(const std::filesystem::path& data_dir,
                                                         const std::vector<AttachmentContent>& attachments);

// The content of a file to attach: a sealed file inside the staging area
// (but not under its "open" folder, which holds plain copies) is unsealed
// with the store key; any other file is returned as read. Throws Error with
// the system's text, the key cache's error or the sealed-file error.
std::string read_attachment_file(const std::filesystem::path& data_dir, const std::filesystem::path& path);

}  // namespace tw::content
