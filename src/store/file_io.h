#pragma once
// File work of the store: owner-only directories, whole-file reads and the
// atomic replacement through which every file holding mail or keys is
// written. Errors carry the operating system's own description.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/byte_sink.h"

namespace tw::store {

// Creates `dir` and every missing ancestor with permissions 0700; existing
// directories are left as they are. Throws Error with the system's text.
void create_private_directories(const std::filesystem::path& dir);

// The whole file. Throws Error with the system's text.
std::string read_whole_file(const std::filesystem::path& path);

// The whole file, or nothing when it does not exist; other failures throw.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);

// True when an entry of that name exists (a link counts as itself); an
// entry that cannot be examined counts as absent.
bool entry_exists(const std::filesystem::path& path);

// The temporary name `write_file_atomic` uses for `target`: the whole name
// with ".tmp" appended, so that targets differing only in their extension
// never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Replaces `target` in one step: writes and syncs the temporary file (0600)
// (creating missing parent directories 0700 when needed), renames it over
// the target and syncs the directory. The target keeps its old content or
// has the new one; a failure may leave the temporary file behind. Throws
// Error with the system's text.
void write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void write_file_atomic(const std::filesystem::path& target, std::string_view text);

// The first steps of `write_file_atomic`: the temporary file written and
// synced, then renamed over the target. The rename is durable only once
// `sync_directory` of the target's directory has returned; writing many
// files, each directory is synced once after all of them.
void write_file_renamed(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// As above, with the content handed to the sink in pieces by `produce`, so
// that it is never held whole. The sink throws Error with the system's text
// when the bytes cannot be written; whatever `produce` throws passes through.
void write_file_renamed(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce);

// A file that replaces `target` once it is whole, written a piece at a time:
// the pieces go to the temporary file, `commit` syncs it and renames it over
// the target. Ended without `commit` (a failure, a cut-off source), the
// temporary file is removed and the target is untouched.
class FileReplacement {
public:
    // Opens the temporary file (creating missing parent directories 0700).
    // Throws Error with the system's text.
    explicit FileReplacement(std::filesystem::path target);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Throws Error with the system's text.
    void write(std::span<const std::uint8_t> piece);
    // Syncs and renames; the rename is durable once the directory is synced.
    // Throws Error with the system's text.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path tmp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Makes the entries of a directory (renames into it) durable. Throws Error
// with the system's text.
void sync_directory(const std::filesystem::path& dir);

// What writing over an existing file does to its permissions.
enum class ExistingFile {
    keeps_mode,       // a file the user chose to replace stays as shared as it was
    made_owner_only,  // the bytes are private: others lose access before any is written
};

// Writes the bytes to `path` in place: a new file is created owner-only
// (0600), an existing one is truncated first and keeps its mode or is made
// owner-only, as `existing` says; then it is synced. Throws Error with the
// system's text.
void write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                       ExistingFile existing = ExistingFile::keeps_mode);

// Writes the bytes to a path the user chose, replacing a file that is there
// (the dialog asked first). A new file is owner-only; a replaced one keeps
// its mode but is never left executable. Throws Error with the system's text.
void write_saved_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tw::store
