#include "archive/whole_file.h"

#include <string>
#include <system_error>

#include "archive/export_names.h"
#include "store/file_rename.h"

namespace tw::archive {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view temporary_prefix = ".tanglewick-export-";
constexpr std::string_view temporary_extension = ".part";

// A new file under the next temporary name that nothing holds yet: one a
// killed export left in the same folder is passed over.
FileHandle create_temporary(const fs::path& directory, TemporaryNames& names, fs::path& path) {
    for (;;) {
        path = names.next(directory);
        if (FileHandle file = create_private_file_if_new(path); file.is_open()) return file;
    }
}

// The store's rename, failing as the archive's file work does.
bool rename_if_free(const fs::path& from, const fs::path& to) {
    try {
        return store::rename_if_free(from, to);
    } catch (const store::RenameError& error) {
        throw FileError(error.message());
    }
}

}  // namespace

fs::path TemporaryNames::next(const fs::path& directory) {
    return directory /
           (std::string(temporary_prefix) + std::to_string(++count_) + std::string(temporary_extension));
}

WholeFileWriter::WholeFileWriter(fs::path final_path, TemporaryNames& names)
    : final_path_(std::move(final_path)),
      out_(create_temporary(final_path_.parent_path(), names, temporary_path_)) {}

WholeFileWriter::~WholeFileWriter() {
    if (finished_) return;
    std::error_code ignored;
    fs::remove(temporary_path_, ignored);
}

fs::path WholeFileWriter::finish(Durability durability) {
    if (durability == Durability::power_cut)
        out_.sync_and_close();
    else
        out_.close();
    for (;;) {
        const fs::path free_path = unique_path(final_path_);
        if (!rename_if_free(temporary_path_, free_path)) continue;  // taken meanwhile: the next number
        finished_ = true;
        if (durability == Durability::power_cut) sync_directory(free_path.parent_path());
        return free_path;
    }
}

}  // namespace tw::archive
