/*
 * Reports the name, type, size and date of files picked for import and reads a single eml file
 * into memory under a size cap. The facts turn a failed stat into zeros, whereas read_eml_file
 * lets open and read errors reach the caller and returns nothing for a file that is too large.
 */
#include "archive/import_files.h"

#include <sys/stat.h>

#include "archive/private_file.h"
#include "base/ascii_text.h"
#include "content/names/attachment_names.h"
#include "base/utf8.h"

namespace tw::archive {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t eml_read_step = std::size_t{1} << 20;

}  // namespace

std::string import_file_name(const fs::path& path) {
    return utf8::make_valid(path.filename().string());
}

bool is_eml_file_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return ascii_lowercase(name.substr(dot + 1)) == "eml";
}

ImportFileFacts import_file_facts(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_size), info.st_mtime > 0 ? std::int64_t{info.st_mtime} : 0};
}

std::uint64_t total_file_size(const std::vector<fs::path>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) total += import_file_facts(path).size;
    return total;
}

std::optional<std::string> read_eml_file(const fs::path& path, const std::function<void()>& between_reads,
                                         std::size_t max_bytes) {
    const FileHandle file = open_for_reading(path);
    struct stat info {};
    // The size comes from the open handle, so it belongs to the file being read. The loop checks
    // again because the file can grow or fstat can fail.
    if (::fstat(file.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::nullopt;
    std::string bytes;
    for (;;) {
        // `done` is at most `max_bytes` here, so the step is at least 1 and a read of 0 means the
        // end. The cap must stay below the largest size_t, or the + 1 wraps.
        const std::size_t done = bytes.size();
        // One byte past the cap is enough to know a growing file is too big.
        const std::size_t step = std::min(eml_read_step, max_bytes + 1 - done);
        bytes.resize(done + step);
        const std::size_t n = read_some(file, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + done, step));
        bytes.resize(done + n);
        if (between_reads) between_reads();
        if (n == 0) return bytes;
        if (bytes.size() > max_bytes) return std::nullopt;
    }
}

}  // namespace tw::archive
