#pragma once
// File-name rules for attachments and other names that came from a message
// or another computer, shared by both programs. Every function is pure and
// accepts any bytes: invalid UTF-8 is read as U+FFFD, never an error.
#include <filesystem>
#include <string>
#include <string_view>

namespace tw {

// A name that is safe as one file-name component on Linux and Windows file
// systems: separators, reserved and control characters become "_", device
// names get a leading "_", at most 150 characters and 255 bytes. Never empty.
std::string sanitize_attachment_name(std::string_view name);

// Where a file named by a message (or by another computer) goes inside
// `folder`: always a direct child of it, named by sanitize_attachment_name.
// Every path built from such a name (staging, opening, saving, exporting)
// is made here, never by joining the name itself.
std::filesystem::path safe_file_path(const std::filesystem::path& folder, std::string_view name);

// The MIME type implied by the name's last extension, or
// "application/octet-stream" when it implies none.
std::string content_type_for_name(std::string_view name);

// True when the name ends in an extension of something that runs, installs
// or links when opened (programs, scripts, shortcuts, disk images, modules).
bool is_dangerous_attachment(std::string_view name);

// The refusal to open a program or script named `safe_name`.
std::string dangerous_attachment_text(std::string_view safe_name);

// The name a save dialog proposes: the sanitised name, with any leading
// dots replaced by "_" so that the saved file is never hidden.
std::string suggested_save_name(std::string_view attachment_name);

// The text after the name's last ".", or the whole name without one, with
// its ASCII letters lower-cased.
std::string lowercase_extension(std::string_view name);

}  // namespace tw
