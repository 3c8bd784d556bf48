#pragma once
// The files an attachment of a received message becomes on this computer:
// a copy saved where the user chose, or a private copy in the staging area
// handed to the desktop's opener. Their names always pass the attachment
// name rule; opening refuses programs and scripts.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "content/attachment.h"
#include "content/names/attachment_names.h"

namespace tw::service {

// <data>/staging/open/<id>-<index>: the folder of the opened copies of one
// attachment.
std::filesystem::path open_copy_folder(const std::filesystem::path& data_dir, std::int64_t message_id,
                                       std::uint64_t index);

// Writes the attachment as <open_copy_folder>/<sanitised name>, replacing an
// earlier copy, and answers its path. The folders are made owner-only
// (0700) and the file 0600. Throws Error dangerous_attachment_text for a
// program or script (nothing is written), or the system's text.
std::filesystem::path write_open_copy(const std::filesystem::path& data_dir, std::int64_t message_id,
                                      std::uint64_t index, const content::AttachmentContent& attachment);

}  // namespace tw::service
