/*
 * Turns paths into attachment entries, asking the file system through error codes so that one
 * unreadable file is skipped instead of failing the whole list.
 */
#include "service/file_descriptions.h"

#include <system_error>

#include "base/utf8.h"

namespace tw::service {
namespace fs = std::filesystem;

std::optional<records::AttachIn> attach_in_for_path(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status) || !path.has_filename()) return std::nullopt;
    // The file may vanish after the status call, so the size has an error check of its own.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return records::AttachIn{utf8::make_valid(path.string()), utf8::make_valid(path.filename().string()), size};
}

std::vector<records::AttachIn> describe_files(const std::vector<fs::path>& paths) {
    std::vector<records::AttachIn> files;
    for (const fs::path& path : paths) {
        if (auto file = attach_in_for_path(path)) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace tw::service
