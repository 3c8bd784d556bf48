#pragma once
// Where an export puts each folder and message. Every name part that comes
// from an account, a folder or a message passes through the attachment-name
// rule, so no part can climb out of the export's directory or carry a
// character a file system refuses.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::archive {

inline constexpr std::string_view local_folder_part = "On this computer";

// What the export needs to know of a folder to name it.
struct ExportFolderName {
    bool local = false;       // kept on this computer
    std::string name;         // a local folder's path below the root, parts joined with "/"
    std::string role;         // "inbox", "sent", … or empty
    std::string delimiter;    // the server's hierarchy delimiter, maybe empty
};

// The path itself when nothing exists there; otherwise, in the same
// directory, "{stem} ({n}){.ext}" with n counting up from 2, the first that
// is free. Creates nothing.
std::filesystem::path unique_path(const std::filesystem::path& path);

// "Tanglewick export {%Y-%m-%d}" of the given local date.
std::string export_root_name(std::int64_t now);

// The account's label, then "On this computer" and the local folder's parts,
// or the server folder's display name ("Inbox" for the inbox) split at its
// delimiter. Every part but the fixed one is made safe.
std::vector<std::string> export_name_parts(std::string_view account_name, const ExportFolderName& folder);

// The parts after the account's label joined with " › ".
std::string export_folder_label(const std::vector<std::string>& parts);

// root/part1/…/partN: the directory of an eml export.
std::filesystem::path eml_folder_directory(const std::filesystem::path& root, const std::vector<std::string>& parts);

// root/part1/…/partN-1 and "{partN}.mbox": where an mbox export writes.
struct MboxLocation {
    std::filesystem::path directory;
    std::string file_name;
};
MboxLocation mbox_folder_location(const std::filesystem::path& root, const std::vector<std::string>& parts);

// A message's eml file name without ".eml": the date in UTC as
// "%Y-%m-%d %H%M", a space and the first 80 characters of the subject, made
// safe.
std::string eml_base_name(std::int64_t date, std::string_view subject);

}  // namespace tw::archive
